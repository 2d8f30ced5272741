/*
 * Builds the company that the test server plays: a fixed staff of 40 in seven departments, two
 * groups, one avatar picture, and extra staff in bulk on request. demoCompany() walks the unit
 * table and deals out the people table in order, so a person's place there decides both their
 * department and their id. The groups then name people by those ids, and the contacts data are
 * made last, from the company as filled so far. addDemoPeople() extends an existing company in
 * place, using a separate range of ids.
 */
#include <testserver/DemoData.h>

#include <QDateTime>

namespace corvanel::testserver {

namespace {

struct Person {
    const char* name;
    const char* nameEn;
    int gender;
};

// The second one (u1002, lead of the client team) is the demo account's user.
constexpr Person kPeople[] = {
    {"林晓明", "Xiaoming Lin", 1}, {"王芳", "Fang Wang", 2},      {"李伟", "Wei Li", 1},
    {"张静", "Jing Zhang", 2},     {"刘洋", "Yang Liu", 1},       {"陈婷", "Ting Chen", 2},
    {"杨磊", "Lei Yang", 1},       {"赵敏", "Min Zhao", 2},       {"黄涛", "Tao Huang", 1},
    {"周丽", "Li Zhou", 2},        {"吴强", "Qiang Wu", 1},       {"徐慧", "Hui Xu", 2},
    {"孙浩", "Hao Sun", 1},        {"马琳", "Lin Ma", 2},         {"朱军", "Jun Zhu", 1},
    {"胡雪", "Xue Hu", 2},         {"郭鹏", "Peng Guo", 1},       {"何欣", "Xin He", 2},
    {"高峰", "Feng Gao", 1},       {"罗娜", "Na Luo", 2},         {"郑斌", "Bin Zheng", 1},
    {"梁雅", "Ya Liang", 2},       {"谢东", "Dong Xie", 1},       {"宋佳", "Jia Song", 2},
    {"唐凯", "Kai Tang", 1},       {"韩梅", "Mei Han", 2},        {"冯刚", "Gang Feng", 1},
    {"邓琪", "Qi Deng", 2},        {"曹阳", "Yang Cao", 1},       {"彭燕", "Yan Peng", 2},
    {"曾亮", "Liang Zeng", 1},     {"萧然", "Ran Xiao", 2},       {"田宇", "Yu Tian", 1},
    {"董蕾", "Lei Dong", 2},       {"潘明", "Ming Pan", 1},       {"袁媛", "Yuan Yuan", 2},
    {"蒋超", "Chao Jiang", 1},     {"蔡璐", "Lu Cai", 2},         {"余杰", "Jie Yu", 1},
    {"杜娟", "Juan Du", 2},
};

struct Unit {
    const char* id;
    const char* parentId;
    const char* name;
    const char* nameEn;
    const char* title;  // most members' job title
    const char* titleEn;
    int size;  // employees, in kPeople order
};

// The sizes add up to 40, the length of kPeople, and must not exceed it, since demoCompany() reads
// one person for each place. Resizing or inserting a unit moves the people after it: with one more
// place in d11, u1010 would turn from head of the server team into a client engineer.
constexpr Unit kUnits[] = {
    {"d1", "", "研发中心", "R&D Center", "研发总监", "R&D Director", 1},
    {"d11", "d1", "客户端组", "Client Team", "客户端工程师", "Client Engineer", 8},
    {"d12", "d1", "服务端组", "Server Team", "服务端工程师", "Server Engineer", 8},
    {"d13", "d1", "测试组", "QA Team", "测试工程师", "QA Engineer", 5},
    {"d2", "", "市场部", "Marketing", "市场专员", "Marketing Specialist", 5},
    {"d21", "d2", "销售组", "Sales Team", "销售经理", "Sales Manager", 7},
    {"d3", "", "行政部", "Administration", "行政专员", "Administrative Officer", 6},
};

} // namespace

Company demoCompany()
{
    Company company;
    company.name = QStringLiteral("科沃诺科技有限公司");
    company.nameEn = QStringLiteral("Corvanel Technology Co., Ltd.");
    company.mainLine = QStringLiteral("010-88886666");

    // Runs on across the units, unlike i: d1 takes person 0 (u1001), d11 persons 1 to 8 (u1002 to
    // u1009), and d12 starts at person 9 (u1010).
    int person = 0;
    int unitOrder = 0;
    for (const Unit& unit : kUnits) {
        company.departments.append(Department{QString::fromUtf8(unit.id), QString::fromUtf8(unit.parentId),
                                              QString::fromUtf8(unit.name), QString::fromUtf8(unit.nameEn),
                                              ++unitOrder});
        for (int i = 0; i < unit.size; ++i, ++person) {
            const Person& p = kPeople[person];
            const int number = 1001 + person;
            const QString id = QStringLiteral("u%1").arg(number);
            const QString nameEn = QString::fromUtf8(p.nameEn);
            // Each team's first member leads it.
            const bool lead = i == 0 && unit.size > 1;
            Employee e;
            e.id = id;
            e.departmentId = QString::fromUtf8(unit.id);
            e.name = QString::fromUtf8(p.name);
            e.nameEn = nameEn;
            // The single member of d1 does not count as a lead and keeps the unit's own title,
            // while u1002, first of eight in d11, becomes 组长.
            e.title = lead ? QStringLiteral("组长") : QString::fromUtf8(unit.title);
            e.titleEn = lead ? QStringLiteral("Team Lead") : QString::fromUtf8(unit.titleEn);
            // Four digits complete an eleven-digit mobile number: u1002 gets 13800131002, and
            // 010-88881002 at the office.
            e.mobile = QStringLiteral("1380013%1").arg(number, 4, 10, QLatin1Char('0'));
            e.officePhone = QStringLiteral("010-8888%1").arg(number, 4, 10, QLatin1Char('0'));
            // "Xiaoming Lin" becomes xiaoming.lin, so addresses differ only as long as the English
            // names do.
            const QStringList parts = nameEn.toLower().split(QLatin1Char(' '));
            e.email = parts.join(QLatin1Char('.')) + QStringLiteral("@corvanel.example");
            e.photoPath = QStringLiteral("avatar/%1.png").arg(id);
            // DemoMedia joins a room under this number, so it must differ from person to person.
            // Those of addDemoPeople() start at 3500000 or above and stay clear of these.
            e.agoraId = 200000 + number;
            e.gender = p.gender;
            e.order = i + 1;
            company.employees.append(e);
        }
    }
    const qint64 created = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch();
    Group project;
    project.id = QStringLiteral("2001");
    project.name = QStringLiteral("客户端项目组");
    project.ownerId = QStringLiteral("u1003");
    // These ids are right only while kPeople and kUnits keep their order: five of the client team,
    // then the heads of the server team (u1010) and of QA (u1018). The owner and the admin are
    // listed as members too.
    project.memberIds = {QStringLiteral("u1003"), QStringLiteral("u1002"), QStringLiteral("u1004"),
                         QStringLiteral("u1005"), QStringLiteral("u1006"), QStringLiteral("u1010"),
                         QStringLiteral("u1018")};
    project.adminIds = {QStringLiteral("u1002")};
    // Within what the announcement editor accepts (a title of 5 to 15, a body of 15 to 500
    // characters), so that it can be edited as it stands.
    project.announcementTitle = QStringLiteral("项目例会安排");
    // The title has 6 characters and this body 25, so a shorter wording has one and ten to spare.
    project.announcement = QStringLiteral("每周一上午十点在三楼会议室开项目例会，请准时参加。");
    project.createTime = created;
    company.groups.append(project);

    Group lunch;
    lunch.id = QStringLiteral("2002");
    lunch.name = QStringLiteral("午餐小分队");
    lunch.ownerId = QStringLiteral("u1026");
    lunch.memberIds = {QStringLiteral("u1026"), QStringLiteral("u1002"), QStringLiteral("u1023"),
                       QStringLiteral("u1030"), QStringLiteral("u1035")};
    // One day later, in milliseconds.
    lunch.createTime = created + 86400000;
    company.groups.append(lunch);
    // Is handed the company itself, so it has to follow the employees and groups above.
    company.contacts = demoContactsData(company);
    return company;
}

QByteArray demoAvatarPng()
{
    static const char kPng[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x20\x00\x00\x00\x20\x08\x06\x00\x00\x00\x73\x7a\x7a\xf4\x00\x00\x00\x90\x49\x44\x41\x54\x78\xda\xed\x97\xc1\x0d\xc0\x20\x0c\xc4\x98\xab\xab\x75\x4e\xe6\xa1\xff\x7e\x9a\xdc\x39\x0a\x48\x3d\x89\x2f\x36\x48\x90\x64\x8c\x93\x72\xdd\x73\x45\x56\x0b\xb4\x44\xc6\x85\x5b\x12\x14\x5c\x92\xa0\xe1\x29\x89\xe8\x66\xef\x20\x12\x0a\x58\x11\x29\x83\x5b\x12\xdb\x0b\x64\x93\x12\x20\x4f\x2f\xdd\xc2\x2f\xa0\xbe\x7d\x07\x7e\xa6\x00\xf5\x11\x59\x02\xee\x57\x8c\x09\xa0\xc5\xc9\x3d\xbd\x7a\x0b\xfb\x3c\xc3\x2f\x09\x35\x48\x2d\x70\x63\x09\x50\x91\x7a\x02\x3a\xe9\xae\xa8\x4a\x20\xdc\x17\x56\x08\xa4\x3a\x63\x5a\x40\x9a\x0d\x5a\xe1\x94\x04\x3a\x27\xb6\x40\xab\xf3\x00\x59\x25\x0a\x36\x54\x7e\x09\x10\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The picture contains zero bytes, so its length comes from the array, less the terminating
    // zero of the literal. Without a length the copy would end at the first zero.
    return QByteArray(kPng, sizeof(kPng) - 1);
}

// Adds one branch with departments of up to 1000 people each; 2500 people make three, the last
// half full. Existing entries stay as they are, and a count of 0 adds the branch alone.
int addDemoPeople(Company& company, int count)
{
    static const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈");
    static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰萍红建文辉力宇");
    // Read before the branch is appended. On the plain demo company this gives dp7; after 2500
    // people there are 11 departments, so the next call gets dp11 and no id repeats.
    const QString branch = QStringLiteral("dp%1").arg(company.departments.size());
    company.departments.append(Department { branch, QString(), QStringLiteral("分公司"), QStringLiteral("Branch"),
        int(company.departments.size()) + 1 });
    const int first = int(company.employees.size());
    company.employees.reserve(first + count);
    QString department;
    for (int i = 0; i < count; ++i) {
        // True at i = 0 as well, so department is set before the first employee uses it.
        if (i % 1000 == 0) {
            department = QStringLiteral("%1-%2").arg(branch).arg(i / 1000 + 1);
            company.departments.append(Department { department, branch, QStringLiteral("部门%1").arg(i / 1000 + 1),
                QStringLiteral("Department %1").arg(i / 1000 + 1), i / 1000 + 1 });
        }
        // Counts on from the staff already present, so a second call does not reuse ids: with 40
        // employees the first is u500040, with mobile 13900500040.
        const int number = 500000 + first + i;
        Employee e;
        e.id = QStringLiteral("u%1").arg(number);
        e.departmentId = department;
        // The three indexes move at different speeds to vary the names. With 50 surnames and 33
        // given characters, i = 120 picks surname 20 and given characters 2 and 17. Names may
        // still repeat; the id is what tells people apart.
        e.name = QString(surnames.at(i % surnames.size())) + given.at((i / surnames.size()) % given.size())
            + given.at((i / 7) % given.size());
        e.nameEn = QStringLiteral("Person %1").arg(number);
        e.title = QStringLiteral("工程师");
        e.titleEn = QStringLiteral("Engineer");
        e.mobile = QStringLiteral("139%1").arg(number, 8, 10, QLatin1Char('0'));
        e.email = QStringLiteral("person%1@corvanel.example").arg(number);
        e.photoPath = QStringLiteral("avatar/%1.png").arg(e.id);
        e.agoraId = 3000000 + number;
        e.order = i % 1000 + 1;
        company.employees.append(e);
    }
    return count;
}

} // namespace corvanel::testserver
