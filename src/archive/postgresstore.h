#pragma once

#include "archivelocation.h"
#include "archivestore.h"

#include <memory>

struct pg_cancel;
struct pg_conn;
struct pg_result;

// The archive on a PostgreSQL server, through libpq: connected by the location's own text as
// psql would be. Imports send rows by binary COPY straight into the tables, after asking the
// server which frames and receptions it has already; reading takes the frames by binary COPY
// too. Every value read is checked for the type and length it must have. Opened for reading,
// the session is read-only.
class PostgresStore : public ArchiveStore
{
public:
    // Told when an import commits what it added, so windows following the archive need not
    // ask again and again.
    static constexpr const char *ChangeChannel = "corvex_archive";

    enum class Access { Read, Import };
    // Another connection's lock is waited for up to waits.limitMs (the server's
    // lock_timeout; by default as long as it takes).
    static std::unique_ptr<PostgresStore> open(const ArchiveLocation &location, Access access,
                                               const LockWaits &waits, QString &error);
    ~PostgresStore() override;

    void interrupt() override;
    bool close(QString &error) override;
    bool isUsable() const override;

    QString name() const override { return m_name; }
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
    struct FreeResult
    {
        void operator()(pg_result *r) const;
    };
    using Result = std::unique_ptr<pg_result, FreeResult>;
    struct Parameter
    {
        QByteArray value;
        std::uint32_t type = 0; // 0: text, the server infers the type
        bool binary = false;
        bool null = false;
    };

    PostgresStore() = default;
    QString problem() const;
    // Runs a statement; results in binary when asked. Null with error set unless the status
    // is the one wanted.
    Result exec(const QByteArray &sql, const std::vector<Parameter> &parameters, int wantStatus,
                QString &error, bool binaryResult = false);
    bool command(const QByteArray &sql, QString &error);
    // A statement that takes a lock others may hold: after a second of waiting for it, the
    // wait is said (what), and it goes on.
    bool commandWaiting(const QByteArray &sql, const QString &what, QString &error);
    // Sends one binary COPY in; rows are already in data.
    bool copyIn(const QByteArray &sql, const QByteArray &data, QString &error);
    bool lookUpEach(const class ImportRows &rows, const std::vector<std::size_t> &distinct,
                    std::vector<std::int64_t> &idOf, std::vector<bool> &existed, QString &error);
    // The 8-byte integer at (row, column) of a binary result, checked to be one.
    static std::optional<std::int64_t> int8At(const pg_result *r, int row, int column);

    pg_conn *m_pg = nullptr;
    pg_cancel *m_cancel = nullptr; // for interrupt, from any thread
    std::function<void(const QString &)> m_waiting;
    QString m_name;
    bool m_inTransaction = false;
    std::int64_t m_importId = 0;
    bool m_listening = false;
    QByteArray m_frameSequence;
};
