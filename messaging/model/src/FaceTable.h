#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The face table: the numbered faces (position 1..182, image "ics_<n>.png") and the named faces
// (Chinese <-> English). Built once, on first use, and only read afterwards.
struct FaceTable {
    QStringList numbered; // index 0 is position 1
    QHash<QString, QString> enToZh; // English name -> Chinese name
    QHash<QString, QString> zhToEn; // Chinese name -> English name
    QHash<QString, int> firstPosition; // numbered name -> first position (from 1)

    // Thread-safe lazy construction (a function-local static).
    static const FaceTable& instance();

    // The Chinese name for an English name of a named face, else the name unchanged.
    QString chineseName(const QString& name) const;
    bool isNamedChinese(const QString& name) const { return zhToEn.contains(name); }
    bool isNamed(const QString& name) const { return zhToEn.contains(name) || enToZh.contains(name); }
    // First position from 1, or 0 when the name is no numbered face.
    int position(const QString& name) const { return firstPosition.value(name, 0); }
};
