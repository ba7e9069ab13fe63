// Every output of a fixed log against the bytes the program wrote when the log was made:
// making the formatting faster must never change a digit, a quote or a line end, in any
// locale. The log and its references are in outputs/ (make-edges.py wrote the log).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class OutputBytes : public QObject
{
    Q_OBJECT

    QString m_outputs = qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/tests/app/outputs";
    QTemporaryDir m_dir;

    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The first line where the two differ, to say where a change went wrong.
    static QString firstDifference(const QByteArray &actual, const QByteArray &expected)
    {
        const auto a = actual.split('\n');
        const auto e = expected.split('\n');
        for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i) {
            const QByteArray al = i < a.size() ? a[i] : "(none)";
            const QByteArray el = i < e.size() ? e[i] : "(none)";
            if (al != el)
                return QStringLiteral("line %1\n  got:      %2\n  expected: %3")
                    .arg(i + 1)
                    .arg(QString::fromLatin1(al.left(300)), QString::fromLatin1(el.left(300)));
        }
        return QStringLiteral("same lines, different bytes");
    }

private slots:
    void sameBytes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("toFile");
        // The window's CSV and the report follow the locale; the rest must not.
        for (const QString locale : {"C", "de_DE", "ar_EG", "fa_IR"}) {
            QTest::addRow("csv %s", qPrintable(locale))
                << QStringList {"--csv"} << locale << "csv." + locale << false;
            QTest::addRow("tlm %s", qPrintable(locale))
                << QStringList {"--tlm"} << locale << "tlm." + locale << false;
        }
        for (const QString locale : {"C", "de_DE"}) {
            QTest::addRow("data-csv %s", qPrintable(locale))
                << QStringList {"--data-csv"} << locale << "data-csv." + locale << false;
            QTest::addRow("jsonl %s", qPrintable(locale))
                << QStringList {"--jsonl"} << locale << "jsonl." + locale << false;
            QTest::addRow("list %s", qPrintable(locale))
                << QStringList {"--list"} << locale << "list." + locale << false;
            QTest::addRow("stats %s", qPrintable(locale))
                << QStringList {"--stats"} << locale << "stats." + locale << false;
        }
        // A file is written by other code than a pipe: the same bytes either way.
        for (const QString format : {"csv", "tlm", "data-csv", "jsonl"})
            QTest::addRow("%s to a file", qPrintable(format))
                << QStringList {"--" + format} << "de_DE" << format + ".de_DE" << true;
    }

    void sameBytes()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, locale);
        QFETCH(QString, reference);
        QFETCH(bool, toFile);
        QVERIFY(m_dir.isValid());
        const QString outFile = m_dir.filePath(reference + ".out");
        QFile::remove(outFile);
        const bool takesPath = options.first() != "--list" && options.first() != "--stats";
        if (takesPath)
            options << (toFile ? outFile : "-");
        // Relative names, as the sources the outputs quote.
        options << "edges.kss"
                << "extremes.kss";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        env.remove("LANG");
        env.remove("LC_NUMERIC");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_outputs);
        p.start(qEnvironmentVariable("CORVEX_BIN_DIR") + "/corvex-decoder", options);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput();
        QCOMPARE(p.exitCode(), 0);
        const QByteArray actual = toFile ? fileBytes(outFile) : out;
        const QByteArray expected = fileBytes(m_outputs + "/" + reference + ".ref");
        QVERIFY(!expected.isEmpty());
        if (actual != expected)
            QFAIL(qPrintable(firstDifference(actual, expected)));
    }
};

QTEST_GUILESS_MAIN(OutputBytes)
#include "tst_outputbytes.moc"
