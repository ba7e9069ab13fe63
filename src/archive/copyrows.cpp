/*
 * Turns the chunks of a binary COPY into StoredRow views and passes each to the caller's sink.
 * PgBinaryReader checks the bounds, while the header, stop and broken states carry over from one
 * chunk to the next.
 */
#include "copyrows.h"

#include "pgbinary.h"

#include <optional>

bool CopyRows::feed(QByteArrayView chunk, const RowSink &row)
{
    if (!taking())
        return false;
    PgBinaryReader reader(chunk);
    if (!m_header)
        m_broken = !(m_header = reader.skipCopyHeader());
    while (!m_broken && m_wanted && !reader.atEnd()) {
        const auto fields = reader.i16();
        if (!fields) {
            m_broken = true;
            break;
        }
        if (*fields == -1)
            break; // the trailer
        bool ok = true;
        std::optional<QByteArrayView> v[5];
        for (int f = 0; f < *fields && ok; ++f) {
            const auto field = reader.field(ok);
            if (f < 5)
                v[f] = field;
        }
        m_broken = !ok;
        if (m_broken)
            break;
        StoredRow &r = m_row;
        // A NULL reception time, v[3], is allowed and reads as empty. int8At checks no length, so
        // id and seconds are decoded only when both are eight bytes.
        r.damaged = *fields != 5 || !v[0] || v[0]->size() != 8 || !v[1] || v[1]->size() != 8
            || !v[2] || !v[4];
        r.id = r.damaged ? 0 : PgBinaryReader::int8At(*v[0]);
        r.seconds = r.damaged ? 0 : PgBinaryReader::int8At(*v[1]);
        r.raw = v[2].value_or(QByteArrayView());
        r.rxTime = v[3].value_or(QByteArrayView());
        r.source = v[4].value_or(QByteArrayView());
        m_wanted = row(r);
    }
    return taking();
}
