#pragma once

#include "ksdefinition.h"
#include "ksprogram.h"
#include "ksreader.h"
#include "satellitefields.h"
#include "satellitelines.h"
#include "satellitetextcache.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

// A satellite as its definition describes it: how its frames are read, and the fields an
// operator is shown of each.
class Satellite
{
public:
    // The largest definition file read; the loader bounds it again.
    static constexpr qint64 MostFileBytes = 4 << 20;

    struct Load;
    // Reads a .ksy file; the error names the file's fault (the key and where it stands).
    static Load fromFile(const QString &path);
    static Load fromText(const QByteArray &yaml);

    const KsDefinition &definition() const { return *m_definition; }
    const std::vector<KsField> &fields() const { return m_fields; }
    // What the window and the files call it: the definition's title, else its id.
    const QString &title() const { return m_definition->title; }
    // The definition file's bytes, as read: the archive keeps them and knows it by them.
    const QByteArray &source() const { return m_source; }

    // Reads one frame's bytes (a KISS block after its type byte). A block is a frame of the
    // satellite when the definition reads all of it without a fault; read.error says why not.
    KsRead read(const QByteArray &bytes) const;
    // The same into an earlier read, its objects used again (see readKs).
    void read(const QByteArray &bytes, KsRead &read) const;
    // Each field's value in a read, in the fields' order; nothing (monostate) where the frame
    // has none. One thread at a time (see KsPath).
    std::vector<KsValue> values(const KsObject &root) const;
    // The same into a vector kept from frame to frame.
    void values(const KsObject &root, std::vector<KsValue> &out) const;

    // Working memory for reading frames on one thread, kept from frame to frame.
    struct Scratch;
    // Whether bytes are a frame of the satellite, as read() says, and its fields' values
    // when they are: the definition's compiled program reads most frames, the interpreter
    // the others. Threads may read at once, each with its own scratch.
    bool readFields(std::span<const std::uint8_t> bytes, SatelliteFields &fields,
                    Scratch &scratch) const;
    bool isFrame(std::span<const std::uint8_t> bytes, Scratch &scratch) const;
    // Texts of values made once per reading, for every thread that makes this satellite's.
    const SatelliteTextCache &textCache() const { return *m_textCache; }
    // How the frames' own parts of their lines are written in a format, made when first asked
    // for and kept as long as the satellite; any thread.
    const SatelliteLineMaker &lineMaker(SatelliteLineMaker::Format format) const;
    // The text of an enum's label for a field's value, if it has one (UTF-8).
    const std::string *labelText(std::size_t field, std::int64_t value) const
    {
        const auto &labels = m_labelTexts[field];
        const auto it = labels.find(value);
        return it == labels.end() ? nullptr : &it->second;
    }

private:
    explicit Satellite(std::unique_ptr<KsDefinition> definition);
    bool interpret(std::span<const std::uint8_t> bytes, Scratch &scratch) const;
    std::unique_ptr<KsDefinition> m_definition;
    QByteArray m_source;
    std::vector<KsField> m_fields;
    std::vector<std::map<std::int64_t, std::string>> m_labelTexts;
    std::unique_ptr<KsProgram> m_program; // the fields' values
    std::unique_ptr<KsProgram> m_check; // whether a frame is one
    std::unique_ptr<SatelliteTextCache> m_textCache;
    mutable std::mutex m_makersLock;
    mutable std::array<std::unique_ptr<const SatelliteLineMaker>, 3> m_makers;
    std::vector<KsPath> m_paths; // each field's, split once
    // For each field, an earlier one whose path ends in the same object (-1: none), so the
    // walk to it is made once a frame; and the objects found in the frame at hand.
    std::vector<int> m_sameParentAs;
    mutable std::vector<const KsObject *> m_parents;
};

struct Satellite::Scratch
{
    std::vector<std::uint64_t> registers;
    std::string buffer;
    KsRead read;
    std::vector<KsPath> paths; // the thread's own (KsPath learns as it walks)
    std::vector<const KsObject *> parents;
    std::vector<KsValue> values;
};

struct Satellite::Load
{
    std::unique_ptr<Satellite> satellite;
    QString error;
};

// A value as the files and the listing write it, the same in every locale: integers exact,
// floats as the shortest text that reads back the same, b1 as true or false, an enum by its
// label (its number where it has none), bytes in lower-case hex, nothing for no value.
QByteArray valueText(const KsField &field, const KsValue &value);
void appendValueText(const KsField &field, const KsValue &value, std::string &out);
// The same as a JSON value: null for no value and for a float that is not finite, strings
// quoted.
void appendJsonValue(const KsField &field, const KsValue &value, std::string &out);
// The caption a column or a grid shows: the definition's -caption, else the field's name.
QString fieldCaption(const KsField &field);
