// Text files of the directory archive ("user%04d.txt", "department.txt"): the line and field
// splitting of the import, and, for inputs whose first byte is odd, the whole import of such
// files into a scratch directory database. Nothing may crash, read outside a line, or lose a
// field; an import either commits every usable row or leaves the tables as they were.
// Seeds: fuzz/corpus/directory_rows (run: fuzz_directory_rows fuzz/corpus/directory_rows).
#include "../contacts/src/ArchiveRows.h"

#include <CLNCommon/CLNCommonConfig.h>
#include <CLNCommon/I18NUtil.h>
#include <CLNContact/C2Util.h>
#include <CLNContact/CLNContactDBUtil.h>
#include <platform/StandardPaths.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

void splitEveryLine(const QByteArray& bytes)
{
    std::deque<std::string> owned;
    const std::vector<std::string_view> lines = contacts::archiveLines(bytes, owned);
    for (const std::string_view line : lines) {
        contacts::FieldSplit fields;
        fields.split(line);
        check(fields.count() >= 1);
        std::string joined;
        for (int i = 0; i < fields.count() && i < contacts::FieldSplit::kKept; ++i) {
            const std::string_view field = fields.field(line, i);
            check(field.empty() || (field.data() >= line.data() && field.data() + field.size() <= line.data() + line.size()));
            check(field.find(';') == std::string_view::npos);
            joined += (i ? ";" : "") + std::string(field);
        }
        if (fields.count() <= contacts::FieldSplit::kKept) {
            check(joined == line); // nothing lost, nothing added
        }
        check(fields.field(line, fields.count()).empty());
        check(fields.field(line, -1).empty());
    }
    // Read in pieces, the department file keeps or counts every line the whole file has.
    contacts::DeptFileParser depts;
    contacts::parseDeptFile(bytes, depts);
    check(depts.lines().size() + static_cast<std::size_t>(depts.rejected()) == lines.size());
    check(depts.noted().size() == std::min<qsizetype>(depts.rejected(), contacts::DeptFileParser::kNotedRejects));
}

void importOnce(const QByteArray& bytes)
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        corvanel::StandardPaths::setTestRoot(dir.path());
        corvanel::UserDefaults::reloadStandard();
        I18NUtil::setLanguage(QStringLiteral("zh"));
        CLNCommonConfig::setUserInfo(QStringLiteral("fuzz"), QStringLiteral("t"), QStringLiteral("sn"),
            QStringLiteral("fuzz.example"), QStringLiteral("Ent"), QString(), QString(), 0);
        CLNContactDBUtil::initDB();
        return true;
    }();
    (void)ready;
    // The input up to its first NUL is the employee file, the rest the department file.
    const qsizetype cut = bytes.indexOf('\0');
    QHash<QString, QByteArray> files;
    files.insert(QStringLiteral("user0001.txt"), cut < 0 ? bytes : bytes.left(cut));
    files.insert(QStringLiteral("department.txt"), cut < 0 ? QByteArray("h\n1;a;b;c;;0\n") : bytes.mid(cut + 1));
    C2Util::importFiles(files);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_directory_rows";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size == 0) {
        return 0;
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    splitEveryLine(bytes);
    if (data[0] & 1) {
        importOnce(bytes);
    }
    return 0;
}
