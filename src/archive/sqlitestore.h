#pragma once

#include "archivestore.h"

#include <QElapsedTimer>

#include <atomic>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// The archive in an SQLite file, through SQLite's own interface: its statements prepared
// once and bound value by value are several times faster than a generic layer for 65 values
// a row. Opened for reading, the file is opened read-only: nothing can change it. An import
// switches the file to the write-ahead log while it runs, so readers go on with the last
// committed state meanwhile, and back to a single file when it ends.
class SqliteStore : public ArchiveStore
{
public:
    enum class Access { Read, Import };
    // The store, or nothing with error set: a file that is missing (when reading) or is not
    // a regular file is refused before SQLite sees it. Another connection's lock is waited
    // for up to waits.limitMs (by default 10 s to read, 30 minutes to import).
    static std::unique_ptr<SqliteStore> open(const QString &file, Access access,
                                             const LockWaits &waits, QString &error);
    ~SqliteStore() override;

    void interrupt() override;
    // After an import: the write-ahead log checkpointed into the file and switched off, so
    // the archive is one file again. A reader still busy keeps the log until the next import
    // (said as a note, not an error); a full disk or a failing one is an error, and the log
    // must then stay beside the file, which holds only part of the archive without it.
    bool close(QString &error) override;
    QString closeNote() const override { return m_closeNote; }
    bool isUsable() const override { return m_db && !m_interrupted; }

    QString name() const override { return m_file; }
    SchemaState inspect(QString &error) override;
    bool beginImport(QString &error) override;
    bool run(const QStringList &statements, QString &error) override;
    bool fillReceptionMoments(QString &error) override;
    std::vector<PriorImport> importsOfSize(const QByteArray &station, std::uint64_t bytes,
                                           const QByteArray &definitionHash,
                                           QString &error) override;
    bool startImport(ImportRecord &record, QString &error) override;
    bool addBatch(const ImportBatch &batch, const QByteArray &station, const QByteArray &source,
                  std::uint64_t &newFrames, std::uint64_t &newReceptions, QString &error) override;
    bool finishImport(const ImportRecord &record, QString &error) override;
    void abortImport() override;
    bool storeDefinition(DefinitionRecord &record, QString &error) override;
    bool addSatelliteBatch(const SatelliteBatch &batch, std::int64_t definitionId,
                           const QByteArray &station, const QByteArray &source,
                           std::uint64_t &newFrames, std::uint64_t &newReceptions,
                           QString &error) override;
    bool readSatelliteFrames(const QByteArray &satellite, const ReceptionRange &range,
                             const std::function<bool(const StoredSatelliteRow &)> &row,
                             QString &error) override;
    std::vector<StoredDefinition> definitions(QString &error) override;
    bool readFrames(const TimeRange &range, const std::function<bool(const StoredRow &)> &row,
                    QString &error) override;
    std::vector<StationHeard> stationsHeard(std::int64_t afterReception, QString &error) override;
    bool waitForChange(int timeoutMs) override;
    std::optional<std::uint64_t> estimatedFrames() override;
    std::optional<std::uint64_t> count(const char *table) override;
    std::optional<std::int64_t> newestFrameId() override;

private:
    // A prepared statement, finalised when it goes.
    struct Statement
    {
        sqlite3_stmt *s = nullptr;
        Statement() = default;
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        ~Statement() { clear(); }
        void clear();
        void reset();
    };
    SqliteStore() = default;
    // A column's bytes, text or blob; valid until the statement moves on.
    static QByteArrayView columnBytes(sqlite3_stmt *s, int at);
    // A null QByteArray binds NULL; the text must outlive the statement's step.
    static void bindText(sqlite3_stmt *s, int at, const QByteArray &text);
    QString problem() const;
    static int busy(void *store, int count);
    // Whether the last failure was a lock another connection holds.
    bool wasLocked() const;
    bool exec(const char *sql, QString &error);
    bool prepare(Statement &statement, const QByteArray &sql, QString &error);

    sqlite3 *m_db = nullptr;
    QString m_file;
    bool m_import = false;
    bool m_inTransaction = false;
    std::int64_t m_importId = 0;
    Statement m_addFrame;
    Statement m_findFrame;
    Statement m_addReception;
    std::atomic<bool> m_interrupted {false};
    int m_lockLimitMs = 0;
    std::function<void(const QString &)> m_waiting;
    QElapsedTimer m_waitingSince;
    bool m_saidWaiting = false;
    bool m_closed = false;
    QString m_closeNote;
};
