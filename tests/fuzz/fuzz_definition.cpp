// libFuzzer target: any bytes are a satellite definition, and a few frames are read with
// what loads. A definition either loads or says why not; a read either gives its leaves or
// says where it stopped; neither crashes, hangs or grows without bound.
#include "fuzzinput.h"
#include "ksdefinition.h"
#include "ksreader.h"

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
    for (const QByteArray &frame : frames) {
        const KsRead read = readKs(*load.definition, frame);
        require(read.root != nullptr);
        if (!read.ok())
            continue;
        for (const auto &[path, value] : ksLeaves(*read.root)) {
            require(!path.isEmpty());
            require(ksValueAt(*read.root, path).has_value()); // every leaf found by its path
        }
        for (const KsField &f : fields)
            ksValueAt(*read.root, f.path);
    }
    return 0;
}
