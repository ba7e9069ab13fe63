#pragma once

#include "ksdefinition.h"
#include "ksscalar.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kscode {
struct Code;
}

// What a field's value is a function of, when that is one integer read of at most 16 bits:
// the read itself, or an expression of it and literals (`raw * 0.01 + 3`), the same in every
// way through the frame that gives the field a value. Such a field has at most 65,536 values,
// so their texts can be made once per reading.
struct KsKey
{
    std::uint8_t bits = 0; // of the reading; 0: the value is no such function
    bool integral = false; // its values are integers (no float, no boolean)
};

// A definition compiled when it loads into plain reads at places known from then on, as
// Kaitai's generated code reads a frame: each switch and `if` on numbers becomes a choice
// between blocks of reads, each instance an expression whose operand types are decided. A
// frame whose choices lead to such a block is read in one pass over its bytes, no object
// made, no name looked up, no KsValue copied. What does not fit (a switch on a text, a
// repeat, a size read from the frame) is handed back to the interpreter (readKs), which
// reads every frame alike: values must be the same either way.
class KsProgram
{
public:
    // The program of the values at paths (the fields'), in their order; with no paths, one that
    // only tells whether a frame is the definition's.
    KsProgram(const KsDefinition &definition, const std::vector<QString> &paths);
    ~KsProgram();
    KsProgram(const KsProgram &) = delete;
    KsProgram &operator=(const KsProgram &) = delete;

    enum class Outcome {
        Read, // the definition reads all of the frame's bytes without a fault
        Fault, // it does not: a fault, or bytes left over
        Interpret, // only the interpreter can tell
    };
    // Reads a frame. On Read, out holds a value per path (None where the frame has none there),
    // their bytes and texts appended to buffer; registers is working memory kept from frame to
    // frame. One thread per registers; the program itself is only read. With keys, on Read,
    // each path's reading where keys() says its value is a function of one, else NoKey.
    Outcome read(std::span<const std::uint8_t> frame, KsScalar *out, std::string &buffer,
                 std::vector<std::uint64_t> &registers, std::uint32_t *keys = nullptr) const;
    static constexpr std::uint32_t NoKey = 0xFFFFFFFF;
    // Per path, the reading its value is a function of (bits 0 where there is none).
    const std::vector<KsKey> &keys() const;
    // Whether the program reads any frame itself, or hands every one to the interpreter.
    bool readsAny() const;

private:
    std::unique_ptr<const kscode::Code> m_code;
};
