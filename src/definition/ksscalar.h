#pragma once

#include "ksvalue.h"

#include <bit>
#include <cstdint>
#include <string>

// A field's value as the compiled reader gives it: numbers and booleans in place, bytes and
// texts (UTF-8) as a span of a buffer the frame's values share. Unlike KsValue it costs no
// allocation and no visit, which is what a frame of a hundred values needs.
struct KsScalar
{
    enum class Kind : std::uint8_t { None, Integer, Unsigned, Float, Bool, Bytes, Text };
    Kind kind = Kind::None;
    std::uint32_t offset = 0; // of bytes and texts in the buffer
    std::uint32_t length = 0;
    std::uint64_t bits = 0; // the number's or the boolean's bits

    std::int64_t integer() const { return static_cast<std::int64_t>(bits); }
    double real() const { return std::bit_cast<double>(bits); }
    bool boolean() const { return bits != 0; }
};

// The KsValue a scalar stands for, bytes and texts taken from the buffer.
inline KsValue ksValueOf(const KsScalar &s, const std::string &buffer)
{
    const char *at = buffer.data() + s.offset;
    switch (s.kind) {
    case KsScalar::Kind::None:
        return {};
    case KsScalar::Kind::Integer:
        return s.integer();
    case KsScalar::Kind::Unsigned:
        return KsUnsigned64 {s.bits};
    case KsScalar::Kind::Float:
        return s.real();
    case KsScalar::Kind::Bool:
        return s.boolean();
    case KsScalar::Kind::Bytes:
        return QByteArray(at, static_cast<qsizetype>(s.length));
    case KsScalar::Kind::Text:
        return QString::fromUtf8(at, static_cast<qsizetype>(s.length));
    }
    return {};
}

// A value's scalar; bytes and texts appended to the buffer. Objects are no value of a field.
inline KsScalar ksScalarOf(const KsValue &v, std::string &buffer)
{
    KsScalar s;
    const auto keep = [&](const char *data, qsizetype n) {
        s.offset = static_cast<std::uint32_t>(buffer.size());
        s.length = static_cast<std::uint32_t>(n);
        buffer.append(data, static_cast<std::size_t>(n));
    };
    if (const auto *i = std::get_if<std::int64_t>(&v)) {
        s.kind = KsScalar::Kind::Integer;
        s.bits = static_cast<std::uint64_t>(*i);
    } else if (const auto *u = std::get_if<KsUnsigned64>(&v)) {
        s.kind = KsScalar::Kind::Unsigned;
        s.bits = u->value;
    } else if (const auto *d = std::get_if<double>(&v)) {
        s.kind = KsScalar::Kind::Float;
        s.bits = std::bit_cast<std::uint64_t>(*d);
    } else if (const auto *b = std::get_if<bool>(&v)) {
        s.kind = KsScalar::Kind::Bool;
        s.bits = *b ? 1 : 0;
    } else if (const auto *bytes = std::get_if<QByteArray>(&v)) {
        s.kind = KsScalar::Kind::Bytes;
        keep(bytes->constData(), bytes->size());
    } else if (const auto *text = std::get_if<QString>(&v)) {
        s.kind = KsScalar::Kind::Text;
        const QByteArray utf8 = text->toUtf8();
        keep(utf8.constData(), utf8.size());
    }
    return s;
}
