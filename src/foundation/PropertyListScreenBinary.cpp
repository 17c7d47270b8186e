// The screen of binary property lists; see PropertyListScreen.h.
#include "foundation/PropertyListScreen.h"

#include "foundation/PropertyListDateRange.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vexlin::PropertyList {

namespace {

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

constexpr uint64_t kHeaderSize = 8; // "bplist00"
constexpr uint64_t kTrailerSize = 32;

// What one object of a binary list is, as far as the walk needs to know.
struct BinaryObject {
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
    uint64_t values = 1;
    uint64_t payload = 0;
    bool isText = false;
};

class BinaryScreen {
public:
    BinaryScreen(const QByteArray& bytes, const ScreenLimits& limits)
        : data_(reinterpret_cast<const uchar*>(bytes.constData()))
        , size_(static_cast<uint64_t>(bytes.size()))
        , limits_(limits)
    {
    }

    QString run()
    {
        if (!readTrailer()) {
            return error_;
        }
        walk();
        return error_;
    }

private:
    struct Frame {
        uint64_t index;
        BinaryObject object;
        uint64_t next = 0;
        ObjectSummary summary;
    };

    bool fail(const char* reason)
    {
        if (error_.isNull()) {
            error_ = QString::fromLatin1(reason);
        }
        return false;
    }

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
        if (size_ < kHeaderSize + 2 + kTrailerSize || std::memcmp(data_, "bplist00", kHeaderSize) != 0) {
            return fail("binary property list is too short");
        }
        const uint64_t trailer = size_ - kTrailerSize;
        offsetSize_ = data_[trailer + 6];
        referenceSize_ = data_[trailer + 7];
        objectCount_ = readUnsigned(trailer + 8, 8);
        const uint64_t root = readUnsigned(trailer + 16, 8);
        tableOffset_ = readUnsigned(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) {
            return fail("binary property list has an invalid trailer");
        }
        // At least one byte of objects lies between the header and the table,
        // and the table ends before the trailer.
        if (tableOffset_ <= kHeaderSize || tableOffset_ > trailer || objectCount_ == 0
            || objectCount_ > (trailer - tableOffset_) / offsetSize_ || root >= objectCount_) {
            return fail("binary property list has an invalid offset table");
        }
        root_ = root;
        return true;
    }

    // The object's extent must lie between the header and the offset table.
    bool fits(uint64_t start, uint64_t length) const { return start <= tableOffset_ && length <= tableOffset_ - start; }

    std::optional<BinaryObject> objectAt(uint64_t index)
    {
        const uint64_t offset = readUnsigned(tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < kHeaderSize || offset >= tableOffset_) {
            fail("binary property list has an object outside its data");
            return std::nullopt;
        }
        const uchar marker = data_[offset];
        const unsigned kind = marker >> 4;
        const unsigned low = marker & 0x0f;
        uint64_t content = offset + 1;
        BinaryObject object;

        const auto length = [&]() -> std::optional<uint64_t> {
            if (low != 0x0f) {
                return low;
            }
            // The length follows as an integer object of 1, 2, 4 or 8 bytes.
            if (!fits(content, 1) || (data_[content] >> 4) != 0x1 || (data_[content] & 0x0f) > 3) {
                return std::nullopt;
            }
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
            const uint64_t width = low <= 3 ? (1u << low) : (low == 4 ? 16 : 0);
            if (width == 0 || !fits(content, width)) {
                fail("binary property list holds an invalid integer");
                return std::nullopt;
            }
            // A 16-byte integer is how an unsigned one from 2^63 on is written;
            // it is read as its low 8 bytes, so anything above them would be
            // lost.
            if (width == 16 && readUnsigned(content, 8) != 0) {
                fail("binary property list holds an integer beyond 64 bits");
                return std::nullopt;
            }
            return object;
        }
        case 0x2:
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
            const uint64_t bits = readUnsigned(content, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            if (!isWithinDateRange(seconds)) {
                fail("binary property list holds a date outside 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z");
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
            if (!count || *count > size_ || !fits(content, *count * references * referenceSize_)) {
                fail("binary property list holds a collection beyond its end");
                return std::nullopt;
            }
            object.kind = kind == 0xD ? BinaryObject::Kind::Dictionary : BinaryObject::Kind::Array;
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
        summary.reset();
        if (const auto done = finished_.find(index); done != finished_.end()) {
            if (mustBeText && !done->second.isText) {
                return fail("binary property list has a dictionary key that is not text");
            }
            summary = done->second;
            return true;
        }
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
    std::unordered_map<uint64_t, ObjectSummary> finished_;
    std::unordered_set<uint64_t> active_;
    QString error_;
};

} // namespace

QString screenBinary(const QByteArray& bytes, const ScreenLimits& limits)
{
    return BinaryScreen(bytes, limits).run();
}

} // namespace vexlin::PropertyList
