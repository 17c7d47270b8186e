/*
 * Checks the raw bytes of a property list against ScreenLimits before libplist builds anything
 * from them, stopping at the first problem and keeping only its reason. BinaryScreen reads a
 * binary list's trailer and offset table, then walks its object graph without recursion, checking
 * each object's bytes and summing height, values and text or data size over the expanded tree.
 * XmlScreen makes a single pass over XML text, checking structure, references and dates, and
 * writes a canonical copy. The caller hands that copy to libplist instead of the original. Each
 * screen object serves one run() call made by screenBinary() or screenXml().
 */
#include "foundation/PropertyListScreen.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vexlin::PropertyList {

namespace {

// libplist keeps dates as whole seconds from 2001-01-01 in a signed 32-bit
// number: 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z.
constexpr double kEarliestDateSeconds = -2147483648.0;
constexpr double kDateSecondsLimit = 2147483648.0;

// The sum sticks at UINT64_MAX instead of wrapping, so a shared object referenced many times
// cannot push a count past the maximum and back below a limit: UINT64_MAX - 1 plus 5 gives
// UINT64_MAX.
uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// ---------------------------------------------------------------- binary

constexpr uint64_t kHeaderSize = 8; // "bplist00"
// readTrailer() takes the offset size from byte 6 of the trailer and the reference size from byte
// 7. It reads the object count, the root index and the table offset as big-endian numbers of 8
// bytes each, from bytes 8, 16 and 24.
constexpr uint64_t kTrailerSize = 32;

// What one object of a binary list is, as far as the walk needs to know.
struct BinaryObject {
    // Scalar covers Booleans, integers, reals and dates. Once objectAt() has checked their bytes,
    // nothing more about them matters to the walk.
    enum class Kind { Scalar, Text, Data, Array, Dictionary };
    Kind kind = Kind::Scalar;
    // Entries of an array or dictionary, bytes of data, characters of text.
    uint64_t count = 0;
    // Where the entries' references begin.
    uint64_t references = 0;
    // Bytes of text or data that parsing it makes.
    uint64_t payload = 0;
};

// A finished object, remembered so that every further reference to it costs
// nothing to check.
struct ObjectSummary {
    // Levels of the object's expanded tree, 1 for a scalar.
    uint64_t height = 1;
    // Values in the expanded tree: the object itself, plus its children counted again at every
    // reference to them.
    uint64_t values = 1;
    // Bytes of text and data in the expanded tree, counted the same way as values.
    uint64_t payload = 0;
    // Lets a finished object that is met again as a dictionary key be checked without reading its
    // bytes again.
    bool isText = false;
};

// Walks depth-first from the root with an explicit stack of Frames. A finished object's summary is
// stored in finished_, so a shared subtree is read once but counted at every use. An object still
// on the current path is held in active_, which is how loops are found.
class BinaryScreen {
public:
    // Keeps a pointer into bytes, so the array must outlive the screen; screenBinary() keeps it
    // for the length of run().
    BinaryScreen(const QByteArray& bytes, const ScreenLimits& limits)
        : data_(reinterpret_cast<const uchar*>(bytes.constData()))
        , size_(static_cast<uint64_t>(bytes.size()))
        , limits_(limits)
    {
    }

    // The trailer comes first, because every later read of the offset table relies on the sizes
    // and bounds it checks. A null string means the list was accepted.
    QString run()
    {
        if (!readTrailer()) {
            return error_;
        }
        walk();
        return error_;
    }

private:
    // A collection whose references are being followed. next is the position of the next
    // reference, and summary gathers what its children have added so far.
    struct Frame {
        uint64_t index;
        BinaryObject object;
        uint64_t next = 0;
        ObjectSummary summary;
    };

    // Only the first reason is kept, so later failures met while unwinding cannot replace it. It
    // returns false so that callers can write `return fail(...)`.
    bool fail(const char* reason)
    {
        if (error_.isNull()) {
            error_ = QString::fromLatin1(reason);
        }
        return false;
    }

    // Reads big-endian: the bytes 0x01 0x02 at width 2 give 0x0102. It does no bounds check, so
    // callers must first make sure that the bytes lie within the data.
    uint64_t readUnsigned(uint64_t position, unsigned width) const
    {
        uint64_t value = 0;
        for (unsigned byte = 0; byte < width; ++byte) {
            value = (value << 8) | data_[position + byte];
        }
        return value;
    }

    bool readTrailer()
    {
        // A list shorter than the header plus two bytes plus the trailer cannot hold one object of
        // one byte and an offset entry of one byte.
        if (size_ < kHeaderSize + 2 + kTrailerSize || std::memcmp(data_, "bplist00", kHeaderSize) != 0) {
            return fail("binary property list is too short");
        }
        const uint64_t trailer = size_ - kTrailerSize;
        offsetSize_ = data_[trailer + 6];
        referenceSize_ = data_[trailer + 7];
        objectCount_ = readUnsigned(trailer + 8, 8);
        const uint64_t root = readUnsigned(trailer + 16, 8);
        tableOffset_ = readUnsigned(trailer + 24, 8);
        // A size above 8 would overflow the 64 bits readUnsigned() builds, and a size of 0 would
        // divide by zero in the table check below.
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) {
            return fail("binary property list has an invalid trailer");
        }
        // At least one byte of objects lies between the header and the table,
        // and the table ends before the trailer.
        if (tableOffset_ <= kHeaderSize || tableOffset_ > trailer || objectCount_ == 0
            || objectCount_ > (trailer - tableOffset_) / offsetSize_ || root >= objectCount_) {
            // The count is bounded by dividing the table's room rather than by multiplying, which
            // cannot overflow. With the trailer at 100, the table at 90 and 2-byte offsets, at
            // most 5 objects are allowed.
            return fail("binary property list has an invalid offset table");
        }
        root_ = root;
        return true;
    }

    // The object's extent must lie between the header and the offset table.
    bool fits(uint64_t start, uint64_t length) const { return start <= tableOffset_ && length <= tableOffset_ - start; }

    // Callers pass an index below objectCount_, so its entry lies inside the table readTrailer()
    // checked. The marker's high nibble gives the kind and its low nibble gives a length, or 0xF
    // when the length follows. Collections only record where their references begin and are not
    // followed here.
    std::optional<BinaryObject> objectAt(uint64_t index)
    {
        const uint64_t offset = readUnsigned(tableOffset_ + index * offsetSize_, offsetSize_);
        // The marker byte itself must lie in the object area.
        if (offset < kHeaderSize || offset >= tableOffset_) {
            fail("binary property list has an object outside its data");
            return std::nullopt;
        }
        const uchar marker = data_[offset];
        const unsigned kind = marker >> 4;
        const unsigned low = marker & 0x0f;
        uint64_t content = offset + 1;
        BinaryObject object;

        // Moves content past an extended length, so that content then points at the payload. For
        // marker 0x5F followed by 0x10 0x20, the length is 32 and content moves on by 2 bytes.
        const auto length = [&]() -> std::optional<uint64_t> {
            if (low != 0x0f) {
                return low;
            }
            // The length follows as an integer object of 1, 2, 4 or 8 bytes.
            if (!fits(content, 1) || (data_[content] >> 4) != 0x1 || (data_[content] & 0x0f) > 3) {
                return std::nullopt;
            }
            // Low nibbles 0 to 3 give widths of 1, 2, 4 and 8 bytes.
            const unsigned width = 1u << (data_[content] & 0x0f);
            if (!fits(content + 1, width)) {
                return std::nullopt;
            }
            const uint64_t value = readUnsigned(content + 1, width);
            content += 1 + width;
            return value;
        };

        switch (kind) {
        case 0x0:
            // Only the Booleans: null and fill bytes are no values we read.
            if (low != 0x8 && low != 0x9) {
                fail("binary property list holds an unsupported value");
                return std::nullopt;
            }
            return object;
        case 0x1: {
            // Low nibbles 0 to 3 give widths of 1, 2, 4 and 8 bytes, and 4 gives 16 bytes; any
            // other value is refused.
            const uint64_t width = low <= 3 ? (1u << low) : (low == 4 ? 16 : 0);
            if (width == 0 || !fits(content, width)) {
                fail("binary property list holds an invalid integer");
                return std::nullopt;
            }
            // A 16-byte integer is read as its low 8 bytes; anything above them would be lost.
            if (width == 16 && readUnsigned(content, 8) != 0) {
                fail("binary property list holds an integer beyond 64 bits");
                return std::nullopt;
            }
            return object;
        }
        case 0x2:
            // A low nibble of 2 means 4 bytes and 3 means 8 bytes.
            if ((low != 2 && low != 3) || !fits(content, 1u << low)) {
                fail("binary property list holds an invalid real number");
                return std::nullopt;
            }
            return object;
        case 0x3: {
            if (low != 3 || !fits(content, 8)) {
                fail("binary property list holds an invalid date");
                return std::nullopt;
            }
            // The date is a big-endian double counting seconds from 2001. Its bits are copied
            // rather than cast so that the value is read unchanged.
            const uint64_t bits = readUnsigned(content, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            // Written as a negated comparison so that a NaN fails it and is refused.
            if (!(seconds >= kEarliestDateSeconds && seconds < kDateSecondsLimit)) {
                fail("binary property list holds a date outside 1932-2069");
                return std::nullopt;
            }
            // libplist loses the sign of a fraction of a second before 2001.
            if (seconds > -1.0 && seconds < 0.0) {
                fail("binary property list holds a date libplist misreads");
                return std::nullopt;
            }
            return object;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            const std::optional<uint64_t> count = length();
            const uint64_t width = kind == 0x6 ? 2 : 1;
            // Checking that the count does not exceed the file size first keeps count * width,
            // with width at most 2, from overflowing before fits() compares it.
            if (!count || *count > size_ || !fits(content, *count * width)) {
                fail("binary property list holds text or data beyond its end");
                return std::nullopt;
            }
            object.kind = kind == 0x4 ? BinaryObject::Kind::Data : BinaryObject::Kind::Text;
            object.count = *count;
            // UTF-16 becomes at most three bytes of UTF-8 per unit.
            object.payload = kind == 0x6 ? *count * 3 : *count;
            if (kind == 0x5 && !checkAscii(content, *count)) {
                return std::nullopt;
            }
            if (kind == 0x6 && !checkUtf16(content, *count)) {
                return std::nullopt;
            }
            return object;
        }
        case 0xA:
        case 0xD: {
            const std::optional<uint64_t> count = length();
            const uint64_t references = kind == 0xD ? 2 : 1;
            // The same guard applies here, since the count times 2 references times at most 8
            // bytes cannot overflow once the count is no more than the file size.
            if (!count || *count > size_ || !fits(content, *count * references * referenceSize_)) {
                fail("binary property list holds a collection beyond its end");
                return std::nullopt;
            }
            object.kind = kind == 0xD ? BinaryObject::Kind::Dictionary : BinaryObject::Kind::Array;
            // A dictionary's count covers both keys and values: 3 entries give 6 references, and
            // walk() reads the first 3 of them as keys.
            object.count = *count * references;
            object.references = content;
            return object;
        }
        default:
            // Sets, UIDs and unassigned markers.
            fail("binary property list holds an unsupported value");
            return std::nullopt;
        }
    }

    // Runs over bytes that objectAt() has already bounded with fits(), and reports the first bad
    // byte it finds.
    bool checkAscii(uint64_t start, uint64_t count)
    {
        for (uint64_t index = 0; index < count; ++index) {
            const uchar c = data_[start + index];
            if (c == 0) {
                return fail("binary property list holds text with a NUL character");
            }
            if (c >= 0x80) {
                return fail("binary property list holds non-ASCII bytes in ASCII text");
            }
        }
        return true;
    }

    // libplist turns UTF-16 into a C string: a NUL would cut it (and aborts
    // the dictionary iterator when it sits in a key), and unpaired
    // surrogates are dropped silently.
    bool checkUtf16(uint64_t start, uint64_t count)
    {
        for (uint64_t index = 0; index < count; ++index) {
            const auto unit = static_cast<uint16_t>(readUnsigned(start + index * 2, 2));
            if (unit == 0) {
                return fail("binary property list holds text with a NUL character");
            }
            // A high surrogate must be followed by a low one, and the pair is then stepped over as
            // a single unit; a lone low surrogate is refused below.
            if (unit >= 0xd800 && unit <= 0xdbff) {
                const bool paired = index + 1 < count && readUnsigned(start + (index + 1) * 2, 2) >= 0xdc00
                    && readUnsigned(start + (index + 1) * 2, 2) <= 0xdfff;
                if (!paired) {
                    return fail("binary property list holds broken UTF-16 text");
                }
                ++index;
            } else if (unit >= 0xdc00 && unit <= 0xdfff) {
                return fail("binary property list holds broken UTF-16 text");
            }
        }
        return true;
    }

    // The parent's height becomes one more than its tallest child's. Values and payload add up
    // without wrapping. The height limit is maximumDepth + 1 because a scalar is height 1: with
    // 128, a leaf may sit at depth 128 below a root at depth 0.
    bool absorb(ObjectSummary& parent, const ObjectSummary& child)
    {
        parent.height = std::max(parent.height, child.height + 1);
        parent.values = saturatingAdd(parent.values, child.values);
        parent.payload = saturatingAdd(parent.payload, child.payload);
        if (parent.height > static_cast<uint64_t>(limits_.maximumDepth) + 1) {
            return fail("property list is nested too deeply");
        }
        if (parent.values > limits_.maximumValueCount) {
            return fail("property list holds too many values");
        }
        if (parent.payload > limits_.maximumPayloadSize) {
            return fail("property list holds too much text and data");
        }
        return true;
    }

    // Enters an object: a scalar, text or data is summarised at once, a
    // collection gets a frame. False when the walk must stop.
    bool enter(uint64_t index, bool mustBeText, std::vector<Frame>& stack, std::optional<ObjectSummary>& summary)
    {
        // Cleared so that when a collection is pushed, the caller sees no summary; that collection
        // is absorbed later, once its frame finishes.
        summary.reset();
        // An object reached again through another reference is reused without being read again,
        // and its whole summary is added to the new parent.
        if (const auto done = finished_.find(index); done != finished_.end()) {
            if (mustBeText && !done->second.isText) {
                return fail("binary property list has a dictionary key that is not text");
            }
            summary = done->second;
            return true;
        }
        // Meeting an object that is still on the path means a loop of references.
        if (active_.find(index) != active_.end()) {
            return fail("binary property list refers to itself");
        }
        const std::optional<BinaryObject> object = objectAt(index);
        if (!object) {
            return false;
        }
        if (mustBeText && object->kind != BinaryObject::Kind::Text) {
            return fail("binary property list has a dictionary key that is not text");
        }
        // Leaves are summarised and remembered at once, so further references to them cost only a
        // lookup.
        if (object->kind != BinaryObject::Kind::Array && object->kind != BinaryObject::Kind::Dictionary) {
            ObjectSummary leaf;
            leaf.payload = object->payload;
            leaf.isText = object->kind == BinaryObject::Kind::Text;
            if (!remember(index, leaf)) {
                return false;
            }
            summary = leaf;
            return true;
        }
        // The path itself is already too deep: stop before going further.
        if (stack.size() > static_cast<size_t>(limits_.maximumDepth)) {
            return fail("property list is nested too deeply");
        }
        // The object stays in active_ until walk() finishes its frame.
        active_.insert(index);
        stack.push_back(Frame{index, *object, 0, ObjectSummary{}});
        return true;
    }

    bool remember(uint64_t index, const ObjectSummary& summary)
    {
        // Every distinct object is at least one value.
        if (finished_.size() >= limits_.maximumValueCount) {
            return fail("property list holds too many values");
        }
        finished_.emplace(index, summary);
        return true;
    }

    // On each turn, the top frame is either finished, in which case it is popped, remembered and
    // absorbed into the frame below, or it follows its next reference. A root that is a leaf
    // leaves the stack empty, so only enter()'s checks apply to it.
    void walk()
    {
        std::vector<Frame> stack;
        std::optional<ObjectSummary> summary;
        if (!enter(root_, false, stack, summary)) {
            return;
        }
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.object.count) {
                // Copied because pop_back() destroys the frame.
                const Frame done = frame;
                stack.pop_back();
                active_.erase(done.index);
                if (!remember(done.index, done.summary)) {
                    return;
                }
                if (!stack.empty() && !absorb(stack.back().summary, done.summary)) {
                    return;
                }
                continue;
            }
            // objectAt() has already bounded the whole run of references with fits().
            const uint64_t reference
                = readUnsigned(frame.object.references + frame.next * referenceSize_, referenceSize_);
            // The first half of a dictionary's references are its keys.
            const bool isKey
                = frame.object.kind == BinaryObject::Kind::Dictionary && frame.next < frame.object.count / 2;
            ++frame.next;
            if (reference >= objectCount_) {
                fail("binary property list refers to a missing object");
                return;
            }
            // `frame` may move when a collection is entered.
            const size_t depth = stack.size();
            if (!enter(reference, isKey, stack, summary)) {
                return;
            }
            // A summary exists only for a leaf or a finished object; a new collection is absorbed
            // once its frame ends.
            if (summary && !absorb(stack[depth - 1].summary, *summary)) {
                return;
            }
        }
    }

    const uchar* data_;
    uint64_t size_;
    ScreenLimits limits_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t root_ = 0;
    uint64_t tableOffset_ = 0;
    // Summaries of finished objects, keyed by object index.
    std::unordered_map<uint64_t, ObjectSummary> finished_;
    // Indices of the collections on the current path.
    std::unordered_set<uint64_t> active_;
    QString error_;
};

// ---------------------------------------------------------------- XML

// libplist reads any text as a date, taking what does not parse as 2001 and
// wrapping what lies beyond 32 bits of seconds: only the strict form within
// that range is let through.
bool isReadableDate(const QByteArray& text)
{
    // Only YYYY-MM-DDTHH:MM:SSZ is accepted, exactly 20 characters after trimming surrounding
    // space. "2001-01-01T00:00:00Z" gives 0 seconds and passes, while a month of 13 fails the
    // validity check below.
    const QByteArray trimmed = text.trimmed();
    const auto digitsAt = [&](int from, int count) {
        for (int index = from; index < from + count; ++index) {
            if (trimmed[index] < '0' || trimmed[index] > '9') {
                return false;
            }
        }
        return true;
    };
    if (trimmed.size() != 20 || !digitsAt(0, 4) || trimmed[4] != '-' || !digitsAt(5, 2) || trimmed[7] != '-'
        || !digitsAt(8, 2) || trimmed[10] != 'T' || !digitsAt(11, 2) || trimmed[13] != ':' || !digitsAt(14, 2)
        || trimmed[16] != ':' || !digitsAt(17, 2) || trimmed[19] != 'Z') {
        return false;
    }
    const QDate date(trimmed.mid(0, 4).toInt(), trimmed.mid(5, 2).toInt(), trimmed.mid(8, 2).toInt());
    const QTime time(trimmed.mid(11, 2).toInt(), trimmed.mid(14, 2).toInt(), trimmed.mid(17, 2).toInt());
    if (!date.isValid() || !time.isValid()) {
        return false;
    }
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const double seconds = static_cast<double>(reference.secsTo(QDateTime(date, time, QTimeZone::utc())));
    return seconds >= kEarliestDateSeconds && seconds < kDateSecondsLimit;
}

// Only ASCII names are recognised, so a tag that starts with any other byte is taken as malformed
// by startTag().
bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameCharacter(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Callers pass only values up to 0x10FFFF that are not surrogates. For example, 0xE9 becomes the
// two bytes C3 A9.
void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// One pass over the text of an XML list, writing its canonical form: start,
// end and empty tags without attributes, and text in which only "&lt;",
// "&gt;" and "&amp;" remain of the references. Declarations, processing
// instructions and comments are dropped, CDATA becomes text. Text passes as
// it stands otherwise, as libplist would have read it.
class XmlScreen {
public:
    XmlScreen(const QByteArray& bytes, const ScreenLimits& limits)
        : text_(bytes.constData())
        , size_(bytes.size())
        , limits_(limits)
    {
        // A byte order mark is no text.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            position_ = 3;
        }
    }

    // Each '<' goes to markup() and any other byte to characters() until an error occurs or the
    // input ends. The output begins with a declaration of its own because declarations in the
    // input are dropped.
    ScreenedXml run()
    {
        // The extra room covers the declaration written next.
        out_.reserve(static_cast<size_t>(size_) + 48);
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        while (error_.isNull() && position_ < size_) {
            if (text_[position_] == '<') {
                markup();
            } else {
                characters();
            }
        }
        if (error_.isNull() && !rootClosed_) {
            fail("property list ends inside its values");
        }
        if (!error_.isNull()) {
            return {QByteArray(), error_};
        }
        return {QByteArray(out_.data(), static_cast<qsizetype>(out_.size())), QString()};
    }

private:
    bool fail(const char* reason)
    {
        if (error_.isNull()) {
            error_ = QString::fromLatin1(reason);
        }
        return false;
    }

    bool startsWith(const char* prefix) const
    {
        const qsizetype length = static_cast<qsizetype>(std::strlen(prefix));
        return size_ - position_ >= length && std::memcmp(text_ + position_, prefix, static_cast<size_t>(length)) == 0;
    }

    // Moves past the next `terminator`; false when there is none.
    bool skipPast(const char* terminator)
    {
        // Searches only from the current position onward, and leaves the position unchanged when
        // nothing is found.
        const QByteArrayView rest(text_ + position_, size_ - position_);
        const qsizetype found = rest.indexOf(QByteArrayView(terminator));
        if (found < 0) {
            return false;
        }
        position_ += found + static_cast<qsizetype>(std::strlen(terminator));
        return true;
    }

    void skipSpace()
    {
        while (position_ < size_ && isSpace(text_[position_])) {
            ++position_;
        }
    }

    // Returns an empty view when no name starts here. The view points into the input, so the
    // names_ entries stay valid for as long as the input does.
    QByteArrayView name()
    {
        const qsizetype start = position_;
        if (position_ < size_ && isNameStart(text_[position_])) {
            ++position_;
            while (position_ < size_ && isNameCharacter(text_[position_])) {
                ++position_;
            }
        }
        return QByteArrayView(text_ + start, position_ - start);
    }

    bool insideRoot() const { return !names_.empty(); }

    void markup()
    {
        // '\0' stands for the end of the input, so a lone '<' at the end goes to startTag(), which
        // refuses its empty name.
        const char next = position_ + 1 < size_ ? text_[position_ + 1] : '\0';
        if (next != '?' && next != '!' && next != '/') {
            startTag();
        } else if (next == '?') {
            if (!skipPast("?>")) {
                fail("property list holds an unfinished processing instruction");
            }
        } else if (startsWith("<!--")) {
            position_ += 4;
            if (!skipPast("-->")) {
                fail("property list holds an unfinished comment");
            }
        } else if (startsWith("<![CDATA[")) {
            position_ += 9;
            const qsizetype start = position_;
            // CDATA is allowed only inside the top element. Its content goes through appendText(),
            // so it is escaped like any other text.
            if (!insideRoot() || !skipPast("]]>")) {
                fail("property list holds misplaced or unfinished character data");
                return;
            }
            // Subtracting 3 leaves out the "]]>".
            appendText(QByteArrayView(text_ + start, position_ - 3 - start));
        } else if (startsWith("<!DOCTYPE")) {
            doctype();
        } else if (next == '/') {
            endTag();
        } else {
            fail("property list holds an unknown declaration");
        }
    }

    // The document type names an outside definition at most: one declaring
    // entities or anything else inline is refused.
    void doctype()
    {
        // A document type may stand only before the top element.
        if (insideRoot() || rootClosed_) {
            fail("property list holds a misplaced document type");
            return;
        }
        position_ += 9;
        while (position_ < size_ && text_[position_] != '>') {
            const char c = text_[position_];
            if (c == '[' || c == '<') {
                fail("property list declares entities");
                return;
            }
            // A quoted identifier may hold '[' or '>', so it is skipped whole.
            if (c == '"' || c == '\'') {
                const char quote[2] = {c, '\0'};
                ++position_;
                if (!skipPast(quote)) {
                    break;
                }
                continue;
            }
            ++position_;
        }
        if (position_ >= size_) {
            fail("property list holds an unfinished document type");
            return;
        }
        ++position_;
    }

    void startTag()
    {
        ++position_;
        const QByteArrayView tag = name();
        if (tag.isEmpty()) {
            fail("property list holds a malformed tag");
            return;
        }
        // Once the top element has closed, no second element may start.
        if (rootClosed_) {
            fail("property list holds more than one top element");
            return;
        }
        // Attributes: name = "value" or 'value', without '<'.
        for (;;) {
            // Each attribute must be set apart by space, so `<a b="1"c="2">` is refused.
            const bool spaced = position_ < size_ && isSpace(text_[position_]);
            skipSpace();
            if (position_ >= size_) {
                fail("property list ends inside a tag");
                return;
            }
            if (text_[position_] == '>' || startsWith("/>")) {
                break;
            }
            if (!spaced || name().isEmpty()) {
                fail("property list holds a malformed tag");
                return;
            }
            skipSpace();
            if (position_ >= size_ || text_[position_] != '=') {
                fail("property list holds a malformed attribute");
                return;
            }
            ++position_;
            skipSpace();
            if (position_ >= size_ || (text_[position_] != '"' && text_[position_] != '\'')) {
                fail("property list holds a malformed attribute");
                return;
            }
            const char quote = text_[position_++];
            // An attribute value may not contain '<'.
            while (position_ < size_ && text_[position_] != quote && text_[position_] != '<') {
                ++position_;
            }
            if (position_ >= size_ || text_[position_] != quote) {
                fail("property list holds a malformed attribute");
                return;
            }
            ++position_;
        }
        const bool empty = text_[position_] == '/';
        position_ += empty ? 2 : 1;

        // The depth of this element, where the top element is 1.
        const int depth = static_cast<int>(names_.size()) + 1;
        // A top element named plist is only a wrapper and does not count toward the depth. With a
        // limit of 128, an unwrapped list may reach element depth 129, and a wrapped one 130.
        if (depth == 1 && tag == "plist") {
            wrapped_ = true;
        }
        if (depth - (wrapped_ ? 1 : 0) > limits_.maximumDepth + 1) {
            fail("property list is nested too deeply");
            return;
        }
        // Every element counts as a value, including each <key> and the wrapper.
        if (++elements_ > limits_.maximumValueCount) {
            fail("property list holds too many values");
            return;
        }
        // Only the name is written, so attributes are dropped.
        out_ += '<';
        out_.append(tag.data(), static_cast<size_t>(tag.size()));
        if (empty) {
            out_ += "/>";
            // An empty date element is refused, because empty text never has the strict form.
            if (tag == "date" && !isReadableDate(QByteArray())) {
                fail("property list holds a date that cannot be read (1932-2069)");
            }
            // An empty top element closes the document at once.
            rootClosed_ = names_.empty();
            return;
        }
        out_ += '>';
        names_.push_back(tag);
        // The text of this date is gathered in dateText_ while elements at its depth stay open.
        if (tag == "date") {
            dateText_.clear();
            dateDepth_ = depth;
        }
    }

    void endTag()
    {
        position_ += 2;
        const QByteArrayView tag = name();
        skipSpace();
        if (position_ >= size_ || text_[position_] != '>') {
            fail("property list holds a malformed tag");
            return;
        }
        ++position_;
        // An end tag must close the innermost open element.
        if (names_.empty() || names_.back() != tag) {
            fail("property list holds mismatched tags");
            return;
        }
        // The date is checked only at its end tag, because its text may arrive in several pieces:
        // plain text, references and CDATA.
        if (static_cast<int>(names_.size()) == dateDepth_) {
            if (!isReadableDate(dateText_)) {
                fail("property list holds a date that cannot be read (1932-2069)");
                return;
            }
            dateDepth_ = -1;
        }
        names_.pop_back();
        out_ += "</";
        out_.append(tag.data(), static_cast<size_t>(tag.size()));
        out_ += '>';
        // Closing the top element ends the document, after which only space may follow.
        rootClosed_ = names_.empty();
    }

    void characters()
    {
        const qsizetype start = position_;
        while (position_ < size_ && text_[position_] != '<') {
            ++position_;
        }
        const QByteArrayView text(text_ + start, position_ - start);
        if (!insideRoot()) {
            // Outside the top element only space may stand.
            for (char c : text) {
                if (!isSpace(c)) {
                    fail("property list holds text outside its values");
                    return;
                }
            }
            return;
        }
        if (!text.contains('&')) {
            appendText(text);
            return;
        }
        QByteArray decoded;
        decoded.reserve(text.size());
        for (qsizetype index = 0; index < text.size(); ++index) {
            if (text[index] != '&') {
                decoded += text[index];
                continue;
            }
            // The ';' is searched for only within this run of text, so a reference cannot reach
            // across markup.
            const qsizetype end = text.indexOf(';', index);
            if (end < 0 || !reference(text.sliced(index + 1, end - index - 1), decoded)) {
                fail("property list holds an unknown or invalid reference");
                return;
            }
            // The index jumps to the ';', and the loop's increment then steps past it.
            index = end;
        }
        appendText(decoded);
    }

    // A reference's replacement, added to `decoded`; false for an unknown or
    // invalid one (entities are not declared here, NUL is no character).
    static bool reference(QByteArrayView name, QByteArray& decoded)
    {
        // For example, "&#x41;" adds 'A', while "&#0;" and "&#xD800;" are refused.
        if (name == "lt") {
            decoded += '<';
        } else if (name == "gt") {
            decoded += '>';
        } else if (name == "amp") {
            decoded += '&';
        } else if (name == "quot") {
            decoded += '"';
        } else if (name == "apos") {
            decoded += '\'';
        } else if (name.size() >= 2 && name.size() <= 10 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const QByteArrayView digits = name.sliced(hex ? 2 : 1);
            bool ok = false;
            const qulonglong value
                = digits.isEmpty() ? 0 : QByteArray(digits.data(), digits.size()).toULongLong(&ok, hex ? 16 : 10);
            if (!ok || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
                return false;
            }
            appendUtf8(decoded, static_cast<char32_t>(value));
        } else {
            return false;
        }
        return true;
    }

    // Text as it is to be read, escaped for libplist.
    void appendText(QByteArrayView text)
    {
        // Date text is gathered already decoded, before it is escaped again for the output.
        if (static_cast<int>(names_.size()) == dateDepth_) {
            dateText_ += text;
        }
        // Runs of ordinary bytes are copied whole.
        qsizetype run = 0;
        for (qsizetype index = 0; index < text.size(); ++index) {
            const char c = text[index];
            // Only these four bytes need handling: NUL is refused, and '&', '<' and '>' are
            // escaped again so the text is read back as it was decoded here.
            if (c != '&' && c != '<' && c != '>' && c != '\0') {
                continue;
            }
            // The run of ordinary bytes before the special byte is written out first.
            out_.append(text.data() + run, static_cast<size_t>(index - run));
            run = index + 1;
            if (c == '\0') {
                fail("property list holds text with a NUL character");
                return;
            }
            out_ += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        }
        out_.append(text.data() + run, static_cast<size_t>(text.size() - run));
    }

    const char* text_;
    qsizetype size_;
    ScreenLimits limits_;
    qsizetype position_ = 0;
    // Appending to a standard string is the cheapest way to build the output.
    std::string out_;
    // The open elements, the top one first: at most the depth allowed.
    std::vector<QByteArrayView> names_;
    // Set when the top element is named plist, which then does not count toward the depth.
    bool wrapped_ = false;
    // Set once the top element has closed.
    bool rootClosed_ = false;
    // Elements seen so far, checked against maximumValueCount.
    uint64_t elements_ = 0;
    // The depth of the open date element, or -1 when none is open.
    int dateDepth_ = -1;
    // Decoded text of the open date element.
    QByteArray dateText_;
    QString error_;
};

} // namespace

// Returns a null string when the list is accepted, or else the first reason it was refused.
QString screenBinary(const QByteArray& bytes, const ScreenLimits& limits)
{
    return BinaryScreen(bytes, limits).run();
}

// On success the result holds the canonical bytes and a null error; on failure it holds empty
// bytes and the reason.
ScreenedXml screenXml(const QByteArray& bytes, const ScreenLimits& limits)
{
    return XmlScreen(bytes, limits).run();
}

} // namespace vexlin::PropertyList
