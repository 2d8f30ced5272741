// The generated company of the directory benchmarks: 100,000 people in 2,000 departments,
// Chinese names from common surnames and given-name characters, random mobile numbers.
#pragma once

#include <testserver/Company.h>

#include <QRandomGenerator>
#include <QString>

namespace bench {

inline constexpr int kCompanyEmployees = 100000;
inline constexpr int kDepartments = 2000;

// Each character must stand for one whole surname, since names are built by picking single UTF-16
// units by index. A two-character surname would be split.
inline const QString kSurnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾萧田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤单");
// A character listed twice, such as 秀 or 婷, is picked twice as often.
inline const QString kGiven = QStringLiteral("伟芳娜秀敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华文玉萍红建国志宏海波鹏飞宇辉晨浩然子涵欣怡梓轩一诺雨泽思远博文佳琪晓东春燕冬梅秋菊婷婷俊杰嘉怡诗雨");
inline const char* const kLatin[] = { "Wei", "Fang", "Na", "Min", "Jing", "Li", "Qiang", "Lei", "Jun", "Yang", "Yong", "Yan",
    "Jie", "Juan", "Tao", "Ming", "Chao", "Xia", "Ping", "Gang" };

// Indexes 0 to 99,999 give 100000 to 199999, so every id of this company is unique and six digits
// long.
inline QString employeeId(int index)
{
    return QString::number(100000 + index);
}

inline corvanel::testserver::Company generateCompany()
{
    // The fixed seed makes the same company on each run. Adding, removing or moving a draw below
    // changes the values drawn after it.
    QRandomGenerator random(20240301);
    corvanel::testserver::Company company;
    // 20 divisions, each with 99 teams below it: 2,000 departments on three levels.
    company.departments.append(corvanel::testserver::Department { QStringLiteral("1"), QString(), QStringLiteral("总公司"), QStringLiteral("Head Office"), 1 });
    for (int i = 1; i < kDepartments; ++i) {
        // Ids are i + 1, so divisions 1 to 20 have ids 2 to 21, the range 2 + (i % 20) covers:
        // team 21 goes under id 3, team 40 under id 2.
        const QString parent = i <= 20 ? QStringLiteral("1") : QString::number(2 + (i % 20));
        company.departments.append(corvanel::testserver::Department { QString::number(i + 1), parent, QStringLiteral("部门%1").arg(i),
            QStringLiteral("Department %1").arg(i), i + 1 });
    }
    company.employees.reserve(kCompanyEmployees);
    for (int i = 0; i < kCompanyEmployees; ++i) {
        corvanel::testserver::Employee e;
        e.id = employeeId(i);
        // Gives 1 to 2,000, exactly the department ids above, so people also sit directly in the
        // head office and the divisions.
        e.departmentId = QString::number(1 + random.bounded(kDepartments));
        e.name = kSurnames.at(random.bounded(int(kSurnames.size())));
        const int given = 1 + random.bounded(2);
        for (int g = 0; g < given; ++g) {
            e.name += kGiven.at(random.bounded(int(kGiven.size())));
        }
        // The bound 20 must match the length of kLatin.
        e.nameEn = QStringLiteral("%1 %2").arg(QString::fromLatin1(kLatin[random.bounded(20)]), QString::fromLatin1(kLatin[random.bounded(20)]));
        e.title = QStringLiteral("工程师");
        e.titleEn = QStringLiteral("Engineer");
        // Eleven digits: 1, then 3 to 8, then nine zero-padded digits. Draws 0 and 42 give
        // 13000000042.
        e.mobile = QStringLiteral("1%1%2").arg(3 + random.bounded(6)).arg(random.bounded(1000000000), 9, 10, QLatin1Char('0'));
        e.officePhone = QString::number(1000 + random.bounded(9000));
        e.email = QStringLiteral("user%1@example.com").arg(i);
        e.photoPath = QStringLiteral("avatar/%1.jpg").arg(e.id);
        e.agoraId = 500000 + i;
        e.gender = 1 + random.bounded(2);
        e.order = i;
        company.employees.append(e);
    }
    return company;
}

} // namespace bench
