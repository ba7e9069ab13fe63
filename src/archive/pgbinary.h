#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// PostgreSQL's binary wire formats, big-endian: the rows of a binary COPY and the array
// parameters of a statement. Values go to the server as it stores them, with no SQL text to
// build or parse, and nothing a value holds can change a statement.
class PgBinaryWriter
{
public:
    QByteArray data;

    void copyHeader();
    void copyTrailer() { i16(-1); }
    void row(int fields) { i16(static_cast<std::int16_t>(fields)); }
    void int8(std::int64_t v);
    void int4(std::int32_t v);
    void float8(double v);
    void bytes(QByteArrayView v);
    void text(QByteArrayView v) { bytes(v); }
    void null() { i32(-1); }
    // A timestamptz: microseconds since 2000-01-01 UTC, the on-board clock's own epoch.
    void moment(std::int64_t secondsSince2000) { int8(secondsSince2000 * 1000000); }

    // A one-dimensional array parameter; elements follow with int8(), bytes(), moment() or,
    // where it may hold them, null().
    void arrayHeader(std::uint32_t elementType, std::int32_t count, bool withNulls = false);

    void i16(std::int16_t v);
    void i32(std::int32_t v);
    void i64(std::int64_t v);
};

// Walks the rows of a binary COPY out, checking every length against what it holds.
class PgBinaryReader
{
public:
    explicit PgBinaryReader(QByteArrayView data) : m_data(data) { }
    bool atEnd() const { return m_at >= m_data.size(); }
    bool skipCopyHeader();
    std::optional<std::int16_t> i16();
    std::optional<std::int32_t> i32();
    // A field: its bytes, or no value for NULL; false in ok when the data ends too soon.
    std::optional<QByteArrayView> field(bool &ok);
    static std::int64_t int8At(QByteArrayView eightBytes);

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
};

namespace PgType {
inline constexpr std::uint32_t Bytea = 17;
inline constexpr std::uint32_t Int8 = 20;
inline constexpr std::uint32_t Text = 25;
inline constexpr std::uint32_t Timestamptz = 1184;
inline constexpr std::uint32_t ByteaArray = 1001;
inline constexpr std::uint32_t Int8Array = 1016;
inline constexpr std::uint32_t TextArray = 1009;
inline constexpr std::uint32_t TimestamptzArray = 1185;
} // namespace PgType
