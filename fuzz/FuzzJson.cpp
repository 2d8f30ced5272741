// Server replies: decode, then read every value with the lenient readers and strip nulls.
#include <platform/Json.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariant value = corvanel::json::parse(bytes);
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        corvanel::json::toInt(it.value());
        corvanel::json::toInt64(it.value());
        corvanel::json::toDouble(it.value());
        corvanel::json::toBool(it.value());
        corvanel::json::toString(it.value());
        corvanel::objectForKeyNullSafeDictionary(map, it.key());
    }
    corvanel::toNoNullDictionary(map);
    corvanel::toNoNullArray(value.toList());
    corvanel::json::toCompactJson(value);
    // Lenient number reading of raw text, as replies carry numbers in strings.
    corvanel::json::toInt64(QString::fromUtf8(bytes));
    corvanel::json::toDouble(QString::fromUtf8(bytes));
    return 0;
}
