// libFuzzer target: any bytes are a satellite definition, and a few frames are read with
// what loads. A definition either loads or says why not; a read either gives its leaves or
// says where it stopped; neither crashes, hangs or grows without bound. The compiled program
// says the same of every frame it reads itself, with the same values. The frames then go
// through the satellite's log reader and every writer, whose values must be the paths', and
// in JSON Lines each value's own text.
#include "fuzzinput.h"
#include "ksdefinition.h"
#include "ksprogram.h"
#include "ksreader.h"
#include "pipelineformats.h"
#include "satellite.h"
#include "satellitelog.h"
#include "satelliteoutputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray yaml(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const KsLoad load = loadKsDefinition(yaml);
    require(!load.definition != load.error.isEmpty());
    if (!load.definition)
        return 0;
    require(load.definition->root != nullptr);
    const std::vector<KsField> fields = ksFields(*load.definition);
    for (const KsField &f : fields)
        require(!f.name.isEmpty());
    // Frames of several kinds: empty, a beacon-like one, a long run, and the input itself.
    QByteArray beacon = QByteArray::fromHex("86a2404040400322a03210");
    beacon.append(QByteArray(64, '\x5a'));
    const QByteArray frames[] = {QByteArray(), beacon, QByteArray(600, '\xff'), yaml.left(300)};
    std::vector<QString> paths;
    for (const KsField &f : fields)
        paths.push_back(f.path);
    const KsProgram program(*load.definition, paths);
    std::vector<KsScalar> compiled(paths.size());
    std::vector<std::uint64_t> registers;
    for (const QByteArray &frame : frames) {
        const KsRead read = readKs(*load.definition, frame);
        require(read.root != nullptr);
        std::string buffer;
        const auto outcome
            = program.read(std::span(reinterpret_cast<const std::uint8_t *>(frame.constData()),
                                     static_cast<std::size_t>(frame.size())),
                           compiled.data(), buffer, registers);
        if (outcome != KsProgram::Outcome::Interpret)
            require((outcome == KsProgram::Outcome::Read)
                    == (read.ok() && read.root->ioPos == read.root->ioSize));
        if (outcome == KsProgram::Outcome::Read)
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const auto alone = ksValueAt(*read.root, paths[i]);
                const KsValue expected = alone && !std::holds_alternative<const KsObject *>(*alone)
                    ? *alone
                    : KsValue {};
                require(valueText(fields[i], ksValueOf(compiled[i], buffer))
                            == valueText(fields[i], expected)
                        && ksValueOf(compiled[i], buffer).index() == expected.index());
            }
        if (!read.ok())
            continue;
        for (const auto &[path, value] : ksLeaves(*read.root)) {
            require(!path.isEmpty());
            require(ksValueAt(*read.root, path).has_value()); // every leaf found by its path
        }
        for (const KsField &f : fields)
            ksValueAt(*read.root, f.path);
    }

    const Satellite::Load satellite = Satellite::fromText(yaml);
    require(satellite.satellite != nullptr);
    QByteArray log;
    for (const QByteArray &frame : frames) {
        log += '\xC0';
        log += '\0';
        log += QByteArray(frame).replace('\xDB', "\xDB\xDD").replace('\xC0', "\xDB\xDC");
        log += '\xC0';
    }
    SatelliteLogReader reader(*satellite.satellite);
    SatelliteWriter writers[] = {{*satellite.satellite, SatelliteWriter::Format::JsonLines},
                                 {*satellite.satellite, SatelliteWriter::Format::DataCsv},
                                 {*satellite.satellite, SatelliteWriter::Format::Listing}};
    QByteArray out;
    reader.feed(std::span(reinterpret_cast<const std::uint8_t *>(log.constData()),
                          static_cast<std::size_t>(log.size())),
                QStringLiteral("fuzz.kss"), [&](const SatelliteFrame &frame) {
                    // The values shared walks give are each path's own, and the reader's.
                    const std::vector<KsValue> values = satellite.satellite->values(*frame.root);
                    require(frame.fields && frame.fields->values.size() == fields.size());
                    for (std::size_t i = 0; i < fields.size(); ++i) {
                        const auto alone = ksValueAt(*frame.root, fields[i].path);
                        require(alone && !std::holds_alternative<const KsObject *>(*alone)
                                    ? values[i] == *alone
                                    : std::holds_alternative<std::monostate>(values[i]));
                        const KsValue read
                            = ksValueOf(frame.fields->values[i], frame.fields->buffer);
                        require(read.index() == values[i].index()
                                && valueText(fields[i], read) == valueText(fields[i], values[i]));
                    }
                    // JSON Lines' values, made ahead and through the cache, are each value's.
                    QByteArray expected = "\",\"values\":{";
                    for (std::size_t i = 0; i < fields.size(); ++i) {
                        if (i)
                            expected += ',';
                        appendJsonString(fields[i].name.toUtf8(), expected);
                        std::string value;
                        appendJsonValue(fields[i], values[i], value);
                        expected += ':' + QByteArray::fromStdString(value);
                    }
                    writers[0].append(frame, out);
                    require(out.endsWith(frame.raw.toHex() + expected + "}}\n"));
                    out.clear();
                    for (SatelliteWriter &w : writers)
                        w.append(frame, out);
                    require(out.endsWith('\n'));
                    out.clear();
                    return true;
                });
    require(reader.fed().file.beacons + reader.fed().file.otherBlocks
                + reader.fed().file.rxTimeBlocks
            == 4);
    return 0;
}
