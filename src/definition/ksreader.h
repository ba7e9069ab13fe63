#pragma once

#include "ksdefinition.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What a definition read from one frame: each type's object with a value per slot of its
// type (see KsType::slotOf): seq entries not read (a false `if`) hold nothing, a repeated
// entry's items are apart, and instances are computed when first named.
struct KsObject
{
    const KsType *type = nullptr; // null for an object's `_io`
    const KsObject *parent = nullptr;
    const KsObject *root = nullptr;
    std::int64_t ioSize = 0; // the bytes of the stream it was read from
    std::int64_t ioPos = 0; // where that stream stood when it was done
    std::vector<KsValue> values;
    std::vector<std::pair<int, std::vector<KsValue>>> repeated; // by seq index
    // The objects read inside it, the first childrenUsed of them in this frame; those after
    // are kept from earlier frames for their room.
    std::vector<std::unique_ptr<KsObject>> children;
    std::size_t childrenUsed = 0;
    std::unique_ptr<KsObject> io; // what `_io` names
    // A root left to be read when first walked (see readKsWhenWalked): the frame's bytes and
    // its definition.
    const KsDefinition *unreadDefinition = nullptr;
    QByteArray unreadBytes;
};

struct KsRead
{
    std::unique_ptr<KsObject> root;
    QString error; // where reading stopped and why
    bool ok() const { return error.isEmpty(); }
};

// Reads one frame's bytes with a definition. Any fault of the bytes (too short, contents
// that differ, an expression that cannot be computed) ends the read with a message; the
// reader's loops and nesting are bounded, so no frame can make it run away.
KsRead readKs(const KsDefinition &definition, const QByteArray &bytes);
// The same into an earlier read, whose objects are used again: for the frames of a load,
// where making each frame's objects anew would cost more than reading them.
void readKs(const KsDefinition &definition, const QByteArray &bytes, KsRead &read);

// Makes read's root that of a frame the definition is known to read without a fault, its
// objects read only when something walks them (ksLeaves, ksValueAt, KsPath): a frame that
// is only counted, or written from values read another way, costs no objects.
void readKsWhenWalked(const KsDefinition &definition, const QByteArray &bytes, KsRead &read);
// Reads the objects of a root left for later, if it is one. Not to be called from two threads.
void ksSettle(const KsObject &root);

// Every leaf value of a read, named by its dotted path ("frame.payload.battery.volts"), in
// the order read, instances after each object's fields.
std::vector<std::pair<QString, KsValue>> ksLeaves(const KsObject &root);

// The value a dotted path names in a read ("frame.payload.battery.volts", "repeaters[1].ssid"),
// or nothing where this frame has none: a switch that took another type, an entry not read.
std::optional<KsValue> ksValueAt(const KsObject &root, const QString &path);

// The same path split once, for the frames of a load: each step keeps where the type it met
// last keeps the name, so a path through the same types costs no lookup by name. Not to be
// shared between threads.
class KsPath
{
public:
    explicit KsPath(const QString &path);
    std::optional<KsValue> valueIn(const KsObject &root) const;
    // The object the path's last step is read from, if the frame has it; and that step's
    // value in it: paths that share all but their last step walk to it once.
    const KsObject *parentIn(const KsObject &root) const;
    std::optional<KsValue> lastIn(const KsObject &parent) const;

private:
    struct Step;
    // A step's value in object, or null.
    static const KsValue *stepIn(const Step &step, const KsObject &object);
    struct Step
    {
        QString name;
        qint64 item = -1; // of a repeated entry, "id[3]"
        mutable const KsType *type = nullptr;
        mutable int slot = -1;
    };
    std::vector<Step> m_steps;
    bool m_valid = true;
};
