/*
 * Holds the face names as literals and turns them into the list and maps that face lookups read.
 * instance() walks the numbered names in order, then the Chinese and English pairs, and hands out
 * the same finished table from then on. The two groups overlap without being equal: "微笑" is
 * numbered and named, "太阳" is only named.
 */
#include "FaceTable.h"

namespace {

// Order matters: position n (from 1) uses the image "ics_<n>.png". 干杯 stands twice (114, 172).
// clang-format off
const char* const kNumberedFaces[] = {
    "嘟嘴", "做梦", "发呆", "发怒", "可怜", "可爱", "吐舌", "吓", "哈欠", "哭",
    "哭笑", "愤怒", "囧", "困", "傻笑", "大哭", "大笑", "委屈", "奸笑", "害羞",
    "尴尬", "幸福", "微笑", "悲伤", "惊呆", "惊恐", "憨笑", "扮酷", "撇嘴", "想睡觉",
    "流汗", "生气", "色", "调皮", "闭嘴", "阴险", "难过", "NO", "OK", "上",
    "下", "右", "左", "弱", "强", "手掌", "拍手", "拳头", "摇手", "胜利",
    "下雨", "多云", "大风", "彩虹", "星辰", "晴", "闪电", "阴", "雪", "丘比特",
    "吻", "家庭", "心碎", "情书", "牵手", "献花", "玫瑰", "示爱", "礼物", "钻戒",
    "出租车", "剪刀", "奖杯", "菜刀", "巴士", "开车", "手电筒", "拍照", "放大镜", "枪",
    "沙发", "火车", "灯泡", "电话", "皇冠", "轮船", "钥匙", "铅笔", "锁", "锤子",
    "闹钟", "飞机", "高铁", "企鹅", "兔", "牛", "狗", "猪", "猴", "瓢虫",
    "羊", "虎", "蛇", "象", "马", "鱼", "鸡", "鼠", "龙", "冰激凌",
    "咖啡", "啤酒", "奶瓶", "干杯", "棒棒糖", "盒饭", "苹果", "药", "薯条", "西瓜",
    "面条", "饭", "香蕉", "K歌", "划船", "徒步", "游泳", "滑雪", "电影", "篮球",
    "跑步", "跳舞", "钓鱼", "骑行", "包", "帽子", "眼镜", "背包", "衣服", "裙子",
    "裤子", "鞋子", "业绩", "再见", "书", "告警", "喝彩", "地球", "外星人", "存储",
    "小丑", "幽灵", "彩球", "投降", "报表", "新芽", "日历", "树", "火", "炸黑",
    "爆筋", "等待", "鼓掌", "足迹", "通知", "野花", "金钱", "雪山", "音乐", "骷髅",
    "并不简单", "干杯", "红包", "纠结", "庆祝", "双手耶", "算你机智", "太无语了", "威武", "无奈",
    "笑而不语", "笑哭",
};

// Chinese name, English name.
const char* const kNamedFaces[][2] = {
    {"微笑", "Smile"}, {"偷笑", "Laughing"}, {"憨笑", "Gelasmus"}, {"愉快", "Happy"},
    {"调皮", "Naughty"}, {"撇嘴", "PZ"}, {"呲牙", "Baredtooth"}, {"傲慢", "Pride"},
    {"白眼", "Whiteeye"}, {"鄙视", "Scorn"}, {"擦汗", "Sweat"}, {"大哭", "Cry"},
    {"发呆", "Stareblankly"}, {"惊讶", "Surprise"}, {"得意", "Gloat"}, {"害羞", "Shy"},
    {"囧", "ORZ"}, {"流汗", "Perspire"}, {"难过", "Sad"}, {"闭嘴", "Shutup"},
    {"奋斗", "Striving"}, {"鼓掌", "Applause"}, {"哈欠", "Yawn"}, {"奸笑", "Grin"},
    {"可怜", "Poor"}, {"抠鼻", "Pullthenose"}, {"快哭了", "Crying"}, {"抓狂", "Craze"},
    {"流泪", "Tears"}, {"委屈", "Grievance"}, {"疑问", "Questions"}, {"阴险", "Blackness"},
    {"悠闲", "Ease"}, {"再见", "Goodbye"}, {"色", "Color"}, {"晕", "Stun"},
    {"睡", "Sleep"}, {"吐", "Puke"}, {"嘘", "Hush"}, {"困", "Trap"},
    {"太无语了", "Speechless"}, {"破涕为笑", "CrySmall"}, {"算你机智", "Clever"}, {"笑而不语", "SilentSmile"},
    {"双手耶", "Yeah"}, {"并不简单", "Thinking"}, {"无奈", "Helpless"}, {"纠结", "Entangle"},
    {"咒骂", "Curse"}, {"敲打", "Knock"}, {"惊恐", "fright"}, {"愤怒", "Anger"},
    {"尴尬", "Awkward"}, {"想杀人", "Wanttokill"}, {"心碎", "Heartbreak"}, {"左哼哼", "Lefthum"},
    {"右哼哼", "Righthum"}, {"亲亲", "Kiss"}, {"拥抱", "Cuddle"}, {"玫瑰", "Rose"},
    {"爱心", "Love"}, {"献花", "PresentFlowers"}, {"衰", "Boom-bus"}, {"骷髅", "Skeleton"},
    {"凋谢", "Perish"}, {"匕首", "Knife"}, {"菜刀", "Cleaver"}, {"礼物", "Gift"},
    {"OK", "OK"}, {"NO", "NO"}, {"勾引", "Seduction"}, {"爱", "Amour"},
    {"握手", "Handshake"}, {"强", "Strong"}, {"弱", "Weak"}, {"抱拳", "Holdafist"},
    {"差劲", "Lousy"}, {"拳头", "Fists"}, {"胜利", "Victory"}, {"猪头", "Pighead"},
    {"蛋糕", "Cake"}, {"饭", "Rice"}, {"咖啡", "Coffee"}, {"卡布奇诺", "Cappuccino"},
    {"西瓜", "Watermelon"}, {"示爱", "Lip"}, {"足球", "Football"}, {"瓢虫", "Ladybug"},
    {"威武", "Powerful"}, {"红包", "Redpacket"}, {"庆祝", "Celebrate"}, {"干杯", "Cheers"},
    {"太阳", "Sun"}, {"月亮", "Moon"}, {"闪电", "Lightning"}, {"便便", "Poo"},
    {"炸弹", "Bomb"},
};
// clang-format on

} // namespace

const FaceTable& FaceTable::instance()
{
    // The lambda fills a local table that becomes const once stored, so readers need no lock after
    // the first call.
    static const FaceTable table = [] {
        FaceTable t;
        for (const char* name : kNumberedFaces) {
            const QString face = QString::fromUtf8(name);
            // Appended even when the name is already there: skipping a repeat would shift every
            // later position away from its image number.
            t.numbered.append(face);
            // The size after the append is the position counted from 1, so "嘟嘴" gets 1. "干杯" is
            // met at 114 and again at 172; the check keeps 114.
            if (!t.firstPosition.contains(face)) {
                t.firstPosition.insert(face, int(t.numbered.size()));
            }
        }
        for (const auto& pair : kNamedFaces) {
            const QString zh = QString::fromUtf8(pair[0]);
            const QString en = QString::fromUtf8(pair[1]);
            // Both maps come from the same pair, and insert() replaces an existing key. A name
            // repeated in either column would therefore leave the two directions disagreeing, so
            // new pairs need names unique in their column.
            t.zhToEn.insert(zh, en);
            t.enToZh.insert(en, zh);
        }
        return t;
    }();
    return table;
}

QString FaceTable::chineseName(const QString& name) const
{
    // "Smile" gives "微笑"; "微笑" is no key here and comes back as it is, as does an unknown name, so
    // the result alone does not prove that a face exists. The lookup is case-sensitive: "smile"
    // stays "smile".
    return enToZh.value(name, name);
}
