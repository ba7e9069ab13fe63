/*
 * Writes and reads values as PostgreSQL's binary formats lay them out: a four-byte length, then
 * the bytes, with -1 as the length of a NULL. The writer only appends, so the caller keeps the
 * order: a field count before a row's fields, or an array header before exactly as many elements
 * as it announced. The reader keeps one position, which moves past a value only after enough bytes
 * are found.
 */
#include "pgbinary.h"

#include <QtEndian>

#include <bit>
#include <cstring>

void PgBinaryWriter::i16(std::int16_t v)
{
    const auto be = qToBigEndian(v);
    data.append(reinterpret_cast<const char *>(&be), sizeof be);
}

void PgBinaryWriter::i32(std::int32_t v)
{
    const auto be = qToBigEndian(v);
    data.append(reinterpret_cast<const char *>(&be), sizeof be);
}

void PgBinaryWriter::i64(std::int64_t v)
{
    const auto be = qToBigEndian(v);
    data.append(reinterpret_cast<const char *>(&be), sizeof be);
}

void PgBinaryWriter::copyHeader()
{
    // The signature ends in a zero byte, so its length is given; taken as a C string it would be
    // 10 bytes.
    data.append("PGCOPY\n\377\r\n\0", 11);
    i32(0); // flags
    i32(0); // no header extension
}

void PgBinaryWriter::int8(std::int64_t v)
{
    i32(8);
    i64(v);
}

void PgBinaryWriter::int4(std::int32_t v)
{
    i32(4);
    i32(v);
}

void PgBinaryWriter::float8(double v)
{
    int8(std::bit_cast<std::int64_t>(v));
}

void PgBinaryWriter::bytes(QByteArrayView v)
{
    i32(static_cast<std::int32_t>(v.size()));
    data.append(v.data(), v.size());
}

void PgBinaryWriter::arrayHeader(std::uint32_t elementType, std::int32_t count, bool withNulls)
{
    i32(1); // dimensions
    i32(withNulls ? 1 : 0);
    i32(static_cast<std::int32_t>(elementType));
    i32(count);
    i32(1); // lower bound
}

bool PgBinaryReader::skipCopyHeader()
{
    constexpr QByteArrayView Signature("PGCOPY\n\377\r\n\0", 11);
    // 19 bytes are 11 of signature, 4 of flags and 4 of extension length.
    if (m_data.size() < 19 || m_data.first(11) != Signature)
        return false;
    m_at = 15; // signature and flags
    const auto extension = i32();
    if (!extension || *extension < 0 || m_data.size() - m_at < *extension)
        return false;
    m_at += *extension;
    return true;
}

std::optional<std::int16_t> PgBinaryReader::i16()
{
    if (m_data.size() - m_at < 2)
        return std::nullopt;
    const auto v = qFromBigEndian<std::int16_t>(m_data.data() + m_at);
    m_at += 2;
    return v;
}

std::optional<std::int32_t> PgBinaryReader::i32()
{
    if (m_data.size() - m_at < 4)
        return std::nullopt;
    const auto v = qFromBigEndian<std::int32_t>(m_data.data() + m_at);
    m_at += 4;
    return v;
}

std::optional<QByteArrayView> PgBinaryReader::field(bool &ok)
{
    const auto length = i32();
    // A length of -1 is a NULL with ok true; -2, or 5 with 3 bytes left, makes ok false.
    ok = length && *length >= -1 && m_data.size() - m_at >= std::max(*length, 0);
    if (!ok || *length < 0)
        return std::nullopt;
    const QByteArrayView v = m_data.sliced(m_at, *length);
    m_at += *length;
    return v;
}

// The caller checks the size first: eight bytes are read whatever the view's length.
std::int64_t PgBinaryReader::int8At(QByteArrayView eightBytes)
{
    return qFromBigEndian<std::int64_t>(eightBytes.data());
}
