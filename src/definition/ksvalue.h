#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

struct KsObject;

// A value as a definition's reads and expressions give it. Integers are 64-bit as in
// Kaitai's generated code; an unsigned 64-bit read above the signed range keeps its
// unsigned value for display and counts as its two's complement in arithmetic, as a
// language without unsigned 64-bit integers would have it.
struct KsUnsigned64
{
    std::uint64_t value = 0;
    bool operator==(const KsUnsigned64 &) const = default;
};

using KsValue = std::variant<std::monostate, std::int64_t, KsUnsigned64, double, bool, QByteArray,
                             QString, const KsObject *>;

inline bool isInteger(const KsValue &v)
{
    return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<KsUnsigned64>(v);
}

inline bool isNumber(const KsValue &v)
{
    return isInteger(v) || std::holds_alternative<double>(v);
}

// The integer's 64 bits, signed.
inline std::int64_t integerOf(const KsValue &v)
{
    if (const auto *u = std::get_if<KsUnsigned64>(&v))
        return static_cast<std::int64_t>(u->value);
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return *i;
    return 0;
}

inline double numberOf(const KsValue &v)
{
    if (const auto *d = std::get_if<double>(&v))
        return *d;
    if (const auto *u = std::get_if<KsUnsigned64>(&v))
        return static_cast<double>(u->value);
    return static_cast<double>(integerOf(v));
}
