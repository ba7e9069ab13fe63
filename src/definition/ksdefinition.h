#pragma once

#include "ksexpression.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct KsType;

// How an operator sees a value, from the optional keys Kaitai's compiler lets pass
// (`-caption`, `-unit`, `-group`, `-format`); empty where the definition says nothing.
struct KsShown
{
    QString caption;
    QString unit;
    QString group;
    QString format;
};

// One entry of a type's `seq`: what is read, how much, and when.
struct KsAttr
{
    enum class Kind { Integer, Float, Bits, Bytes, Str, Strz, User, Switch };
    QString id;
    QString where; // "seq[3] (call_sign)", for messages
    Kind kind = Kind::Bytes;
    int width = 0; // bytes of an integer or float, bits of a bit field
    bool isSigned = false;
    bool bigEndian = true;
    std::optional<KsExpr> size; // bytes, for bytes, strings, user types and switches
    bool sizeEos = false;
    QString encoding; // for str and strz
    QByteArray contents; // `contents:` the bytes must be
    std::optional<KsExpr> condition; // `if:`
    enum class Repeat { None, Expr, Until };
    Repeat repeat = Repeat::None;
    std::optional<KsExpr> repeatExpr; // count, or the until condition
    int rotateRight = 0; // `process: ror(N)`, on the bytes before they are read
    const KsType *type = nullptr; // a user type
    std::optional<KsExpr> switchOn;
    std::vector<std::pair<std::optional<KsExpr>, const KsType *>> cases; // no expression: `_`
    QString enumName;
    KsShown shown;
};

// A value instance: a name for an expression over what was read.
struct KsInstance
{
    QString id;
    QString where;
    KsExpr value;
    QString enumName;
    KsShown shown;
};

struct KsType
{
    QString name; // the path of types to it: "frame::payload"
    std::vector<KsAttr> seq;
    std::vector<KsInstance> instances;
    std::map<QString, std::unique_ptr<KsType>> types; // declared inside it
    std::map<QString, std::map<std::int64_t, QString>> enums;
    const KsType *parent = nullptr; // the type it is declared in, for finding names
    // Where an object of the type keeps each value: its seq entries in order, then its
    // instances. Names are the type's; objects hold values alone.
    QHash<QString, int> slotOf;
    // A type whose every entry has a place and size known at load (numbers, strings and
    // bytes of a literal size, no conditions, repeats, rotation or bit fields): its size in
    // bytes and each entry's offset; -1 when it has none.
    int fixedSize = -1;
    std::vector<int> fixedOffsets;
    bool fixedTail = false; // and its last entry takes the rest of the stream
    int slotCount() const { return static_cast<int>(seq.size() + instances.size()); }
};

// The `doc:` map of a definition: NAME to the path of what it shows.
struct KsFieldMapEntry
{
    QString name;
    QString path;
};

// A loaded definition: its top type and what the optional keys of its meta say.
struct KsDefinition
{
    QString id; // meta/id
    QString title; // meta/title, else the id
    std::unique_ptr<KsType> root;
    std::vector<KsFieldMapEntry> fieldMap;
    std::optional<int> noradId; // meta/-norad-id
};

struct KsLoad
{
    std::unique_ptr<KsDefinition> definition;
    QString error; // "key 'process' at /types/frame/seq/2: only ror(N) is read"
};

// A field an operator is shown: named by the definition's field map, else by its dotted
// path, with what the definition says of how to show it.
struct KsField
{
    QString name;
    QString path;
    KsShown shown;
    // The labels of the field's enum, when it has one: values are shown by them.
    const std::map<std::int64_t, QString> *labels = nullptr;
    // The type it is read in ("housekeeping"), the grid's group where the definition gives
    // none; for a field map's path through a switch, the first case that has it.
    QString typeName;
};
// The field map's fields in its order; without a map, every read and value instance that can
// hold a number or a text, by its path through the types (each case of a switch in turn).
std::vector<KsField> ksFields(const KsDefinition &definition);

// Reads a .ksy definition's YAML. What lies outside the subset the reader knows is refused
// with the key and its place in the file, never half-read; sizes and nesting are bounded.
KsLoad loadKsDefinition(const QByteArray &yaml);
