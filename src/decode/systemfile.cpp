/*
 * Converts file names between raw bytes and QString without losing a byte, and opens files without
 * waiting on them. pathFromNative turns bytes that are not UTF-8 into lone surrogates, nativePath
 * turns them back, and latin1Name maps them to 8-bit characters. resolveDisplayedPath uses both
 * directions to find the real name behind a replacement character. ReadOnlyFile sends its path
 * through nativePath, so a path made by pathFromNative opens under the very bytes it came from.
 */
#include "systemfile.h"

#include <QFile>
#include <QStringList>
#include <QUtf8StringView>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at s, or 0 when the byte there starts none.
std::size_t utf8SequenceAt(const unsigned char *s, std::size_t left)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned char low = 0x80; // limits on the second byte rule out overlong forms,
    unsigned char high = 0xBF; // surrogates and code points beyond U+10FFFF
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        // A stray continuation byte (0x80 to 0xBF), 0xC0, 0xC1 and anything above 0xF4 starts no
        // sequence.
        return 0;
    }
    // The length test comes first, so a name cut off inside a character never has s[1] read past
    // its end.
    if (left < n || s[1] < low || s[1] > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    }
    return n;
}

bool isEscapedByte(QChar c)
{
    return c.unicode() >= EscapeBase + 0x80 && c.unicode() <= EscapeBase + 0xFF;
}

} // namespace

QString pathFromNative(const QByteArray &bytes)
{
    if (QUtf8StringView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString path;
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    for (std::size_t i = 0; i < size;) {
        const std::size_t n = utf8SequenceAt(s + i, size - i);
        if (n == 0) {
            // For example byte 0xE9 becomes U+DCE9; only bytes from 0x80 up get here, since
            // utf8SequenceAt takes each ASCII byte as valid.
            path += QChar(static_cast<char16_t>(EscapeBase + s[i]));
            ++i;
        } else {
            path += QString::fromUtf8(reinterpret_cast<const char *>(s + i),
                                      static_cast<qsizetype>(n));
            i += n;
        }
    }
    return path;
}

QString latin1Name(const QString &path)
{
    QString name = path;
    for (QChar &c : name) {
        if (isEscapedByte(c))
            c = QChar(static_cast<char16_t>(c.unicode() - EscapeBase));
    }
    return name;
}

QByteArray nativePath(const QString &path)
{
    if (std::none_of(path.begin(), path.end(), isEscapedByte))
        return QFile::encodeName(path);
    QByteArray bytes;
    qsizetype runStart = 0;
    // i runs one past the last character so that the run after the last escaped byte is written
    // too; for "lat" U+DCE9 ".kss" the runs are "lat" and ".kss", with byte 0xE9 between them.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscapedByte(path[i]))
            continue;
        bytes += QStringView(path).sliced(runStart, i - runStart).toUtf8();
        if (i < path.size())
            bytes += static_cast<char>(path[i].unicode() - EscapeBase);
        runStart = i + 1;
    }
    return bytes;
}

QString resolveDisplayedPath(const QString &path)
{
    constexpr QChar Replacement(0xFFFD);
    // A name that really contains U+FFFD exists as it stands and must not be looked up.
    if (!path.contains(Replacement) || ::access(nativePath(path).constData(), F_OK) == 0)
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    QString resolved;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const QString &part = parts[k];
        QString found = part;
        if (part.contains(Replacement)) {
            // In an absolute path the first part is empty, so resolved is still empty at k = 1 and
            // the folder is the root; at k = 0 the path is relative and the search is in the
            // current folder.
            const QString folder = resolved.isEmpty() && k > 0 ? QStringLiteral("/")
                : resolved.isEmpty()                           ? QStringLiteral(".")
                                                               : resolved;
            int matches = 0;
            if (DIR *dir = ::opendir(nativePath(folder).constData())) {
                while (const dirent *entry = ::readdir(dir)) {
                    const QByteArray name(entry->d_name);
                    if (QFile::decodeName(name) == part) {
                        found = pathFromNative(name);
                        ++matches;
                    }
                }
                ::closedir(dir);
            }
            if (matches != 1)
                return path;
        }
        resolved += (k > 0 ? QStringLiteral("/") : QString()) + found;
    }
    return resolved;
}

ReadOnlyFile::ReadOnlyFile(const QString &path)
    : m_fd(path == QLatin1String(StandardInputName)
               // A copy, so that closing it leaves the program's standard input alone.
               ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
               : ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
{
    if (m_fd < 0) {
        m_error = errno;
    } else if (::fstat(m_fd, &m_status) != 0) {
        // errno is kept before close, which may change it.
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ReadOnlyFile::release()
{
    // With m_fd at -1 the destructor leaves the descriptor open for its new owner.
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}
