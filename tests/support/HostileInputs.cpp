/*
 * Builds inputs meant to strain parsers: binary and XML property lists, SVG, XPM, damaged PNG
 * inside an icon family, and desktop entries, each sized or nested to reach a limit.
 * BinaryPlistBuilder keeps encoded objects in call order, and each call returns the index that
 * later arrays and dictionaries use to reference it. finish() lays the objects out after the magic
 * bytes, then writes the offset table and a 32-byte trailer naming the root. writeCraftedInputs()
 * builds every input in memory, then writes each into one folder.
 */
#include "support/HostileInputs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <map>

namespace vexlin::testing {

namespace {

// Writes the lowest width bytes of value, most significant first: value 0x0102 at width 4 gives 00
// 00 01 02.
void appendBigEndian(QByteArray& bytes, uint64_t value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
        bytes.append(static_cast<char>((value >> shift) & 0xff));
    }
}

// Copies the double's bit pattern unchanged, then stores it big-endian like any 8-byte integer.
void appendDouble(QByteArray& bytes, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    appendBigEndian(bytes, bits, 8);
}

// Smallest of the widths 1, 2, 4 and 8 that holds value: 255 takes 1, 256 takes 2, 70,000 takes 4.
int widthFor(uint64_t value)
{
    if (value < (1ULL << 8)) {
        return 1;
    }
    if (value < (1ULL << 16)) {
        return 2;
    }
    if (value < (1ULL << 32)) {
        return 4;
    }
    return 8;
}

// Exponent of a power-of-two width, the form the markers' low bits store it in: width 4 gives 2,
// and any width other than 1, 2 or 4 gives 3.
int log2Of(int width)
{
    return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
}

// Seconds from the start of 2001 in UTC, the moment a binary plist date counts from; earlier dates
// come out negative.
double secondsFrom2001(const QDateTime& date)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return static_cast<double>(reference.secsTo(date));
}

// Writes the length of data alone, then type and data, then the CRC over type and data but not the
// length. type must point at four characters.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data)
{
    appendBigEndian(png, static_cast<uint64_t>(data.size()), 4);
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    appendBigEndian(png, pngCrc(typed.constData(), typed.size()), 4);
}

} // namespace

quint32 pngCrc(const char* data, qsizetype length)
{
    // Starts from all ones and inverts at the end. For each bit, 0u - (crc & 1u) is all ones when
    // the low bit is set and zero otherwise, so the constant is XORed in without a branch.
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= static_cast<uchar>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Bytes per object reference and per offset-table entry. The caller must pick them wide enough for
// the largest index and the largest offset, since appendBigEndian keeps only the low bytes.
BinaryPlistBuilder::BinaryPlistBuilder(int referenceSize, int offsetSize)
    : referenceSize_(referenceSize)
    , offsetSize_(offsetSize)
{
}

QByteArray BinaryPlistBuilder::header(int kind, uint64_t length) const
{
    QByteArray bytes;
    // Lengths up to 14 fit the marker's low four bits. From 15 on, the low bits are all ones and
    // an integer object holding the length follows: header(0xA, 1000) gives AF, then 11 (a 2-byte
    // integer), then 03 E8.
    if (length < 15) {
        bytes.append(static_cast<char>((kind << 4) | static_cast<int>(length)));
        return bytes;
    }
    bytes.append(static_cast<char>((kind << 4) | 0x0f));
    const int width = widthFor(length);
    bytes.append(static_cast<char>(0x10 | log2Of(width)));
    appendBigEndian(bytes, length, width);
    return bytes;
}

void BinaryPlistBuilder::appendReference(QByteArray& bytes, int index) const
{
    appendBigEndian(bytes, static_cast<uint64_t>(index), referenceSize_);
}

int BinaryPlistBuilder::add(QByteArray bytes)
{
    // The index is the object's place in call order, so a caller may reference an object before
    // adding it, as long as it works out that index in advance.
    objects_.push_back(std::move(bytes));
    return count() - 1;
}

int BinaryPlistBuilder::boolean(bool value)
{
    return add(QByteArray(1, value ? '\x09' : '\x08'));
}

int BinaryPlistBuilder::integer(int64_t value)
{
    // Negative values always take eight bytes: -1 becomes 13 followed by eight FF bytes.
    const int width = value < 0 ? 8 : widthFor(static_cast<uint64_t>(value));
    QByteArray bytes(1, static_cast<char>(0x10 | log2Of(width)));
    appendBigEndian(bytes, static_cast<uint64_t>(value), width);
    return add(bytes);
}

int BinaryPlistBuilder::real(double value)
{
    QByteArray bytes(1, '\x23');
    appendDouble(bytes, value);
    return add(bytes);
}

int BinaryPlistBuilder::date(double seconds)
{
    QByteArray bytes(1, '\x33');
    appendDouble(bytes, seconds);
    return add(bytes);
}

int BinaryPlistBuilder::data(const QByteArray& bytes)
{
    return add(header(0x4, static_cast<uint64_t>(bytes.size())) + bytes);
}

int BinaryPlistBuilder::ascii(const QByteArray& text)
{
    return add(header(0x5, static_cast<uint64_t>(text.size())) + text);
}

int BinaryPlistBuilder::utf16(const std::vector<char16_t>& units)
{
    // The length counts UTF-16 units, not bytes.
    QByteArray bytes = header(0x6, units.size());
    for (char16_t unit : units) {
        appendBigEndian(bytes, unit, 2);
    }
    return add(bytes);
}

int BinaryPlistBuilder::utf16(const QString& text)
{
    return utf16(std::vector<char16_t>(text.utf16(), text.utf16() + text.size()));
}

// The references go straight into the object, none made on its own: the
// crafted lists hold a million of them, and the sanitizers count every
// allocation.
int BinaryPlistBuilder::array(const std::vector<int>& items)
{
    QByteArray bytes = header(0xA, items.size());
    bytes.reserve(bytes.size() + static_cast<qsizetype>(items.size()) * referenceSize_);
    for (int item : items) {
        appendReference(bytes, item);
    }
    return add(std::move(bytes));
}

int BinaryPlistBuilder::dictionary(const std::vector<int>& keys, const std::vector<int>& values)
{
    // The length counts keys alone; keys and values must be the same size for each value's
    // reference to line up with its key.
    QByteArray bytes = header(0xD, keys.size());
    bytes.reserve(bytes.size() + static_cast<qsizetype>(keys.size() + values.size()) * referenceSize_);
    for (int key : keys) {
        appendReference(bytes, key);
    }
    for (int value : values) {
        appendReference(bytes, value);
    }
    return add(std::move(bytes));
}

int BinaryPlistBuilder::raw(const QByteArray& bytes)
{
    // Stored as given, with no marker added, for objects the typed methods cannot express.
    return add(bytes);
}

void BinaryPlistBuilder::setArrayItem(int arrayIndex, int item, int to)
{
    QByteArray& bytes = objects_[static_cast<size_t>(arrayIndex)];
    // Short arrays only: the references follow the one marker byte.
    QByteArray replacement;
    appendReference(replacement, to);
    // Item 2 at one byte per reference sits at byte 3, just after the marker.
    bytes.replace(1 + item * referenceSize_, referenceSize_, replacement);
}

QByteArray BinaryPlistBuilder::finish(int root) const
{
    QByteArray bytes("bplist00");
    // Reserves once for the 8 magic bytes, the 32-byte trailer, one table entry per object and the
    // objects themselves.
    qsizetype size = bytes.size() + 32 + static_cast<qsizetype>(objects_.size()) * offsetSize_;
    for (const QByteArray& object : objects_) {
        size += object.size();
    }
    bytes.reserve(size);
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const QByteArray& object : objects_) {
        // Each offset is counted from the start of the file, magic bytes included.
        offsets.push_back(static_cast<uint64_t>(bytes.size()));
        bytes += object;
    }
    const auto tableOffset = static_cast<uint64_t>(bytes.size());
    for (uint64_t offset : offsets) {
        appendBigEndian(bytes, offset, offsetSize_);
    }
    // Trailer: six zero bytes, then the two sizes, then object count, root index and table offset
    // at 8 bytes each, 32 bytes in all.
    bytes.append(6, '\0');
    bytes.append(static_cast<char>(offsetSize_));
    bytes.append(static_cast<char>(referenceSize_));
    appendBigEndian(bytes, objects_.size(), 8);
    appendBigEndian(bytes, static_cast<uint64_t>(root), 8);
    appendBigEndian(bytes, tableOffset, 8);
    return bytes;
}

QByteArray nulUtf16KeyPlist()
{
    // Objects 0 (key), 1 (value) and 2 (the dictionary, passed as root); one byte reaches every
    // index and offset.
    BinaryPlistBuilder builder(1, 1);
    const int key = builder.utf16(std::vector<char16_t>{u'a', 0, u'b'});
    const int value = builder.boolean(true);
    return builder.finish(builder.dictionary({key}, {value}));
}

QByteArray deeplyNestedBinaryPlist(int levels)
{
    // Object i is an array holding one reference to object i + 1, written before that object
    // exists; the last array is empty and object 0 is the root, so levels 3 gives [[[]]]. Three
    // bytes reach beyond 110,000 objects of 4 bytes each.
    BinaryPlistBuilder builder(3, 3);
    for (int level = 0; level + 1 < levels; ++level) {
        builder.array({level + 1});
    }
    builder.array({});
    return builder.finish(0);
}

QByteArray deeplyNestedXmlPlist(int levels)
{
    QByteArray bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">");
    // Fifteen bytes per level: seven for the opening tag, eight for the closing one.
    bytes.reserve(bytes.size() + levels * 15 + 8);
    for (int level = 0; level < levels; ++level) {
        bytes += "<array>";
    }
    for (int level = 0; level < levels; ++level) {
        bytes += "</array>";
    }
    bytes += "</plist>\n";
    return bytes;
}

QByteArray deeplyNestedSvg(int levels)
{
    QByteArray bytes("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">");
    bytes.reserve(bytes.size() + qsizetype{levels} * 7 + 8);
    for (int level = 0; level < levels; ++level) {
        bytes += "<g>";
    }
    for (int level = 0; level < levels; ++level) {
        bytes += "</g>";
    }
    return bytes + "</svg>\n";
}

QByteArray svgOfManyElements(int count)
{
    QByteArray bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">");
    bytes.reserve(bytes.size() + qsizetype{count} * 4 + 8);
    for (int index = 0; index < count; ++index) {
        bytes += "<g/>";
    }
    return bytes + "</svg>\n";
}

QByteArray xpmOf(int width, int height, int colours, int charactersPerPixel)
{
    // Each colour's characters: its number in base 64, padded to the width.
    const auto code = [&](int colour) {
        // Colour 0 gives all 'a'; colour 65 with four characters gives "aabb". Codes stay distinct
        // only while colours is at most 64 to the power charactersPerPixel, because higher digits
        // are dropped.
        static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-";
        QByteArray characters(charactersPerPixel, digits[0]);
        for (int place = charactersPerPixel - 1; place >= 0 && colour > 0; --place, colour /= 64) {
            characters[place] = digits[colour % 64];
        }
        return characters;
    };
    std::vector<QByteArray> codes;
    codes.reserve(static_cast<size_t>(colours));
    QByteArray bytes("/* XPM */\nstatic char *icon[] = {\n\"");
    bytes += QByteArray::number(width) + ' ' + QByteArray::number(height) + ' ' + QByteArray::number(colours) + ' '
        + QByteArray::number(charactersPerPixel) + "\",\n";
    for (int colour = 0; colour < colours; ++colour) {
        codes.push_back(code(colour));
        // Adds 0x100000 to the colour number, wrapped below 0xefffff, so the value always has six
        // hex digits: colour 0 is #100000.
        bytes += '"' + codes.back() + " c #" + QByteArray::number(0x100000 + colour % 0xefffff, 16) + "\",\n";
    }
    // Each row is its pixel codes plus four bytes: the opening quote, then the closing quote with
    // a comma or brace, then the newline.
    bytes.reserve(bytes.size() + qsizetype{height} * (qsizetype{width} * charactersPerPixel + 4));
    for (int row = 0; row < height; ++row) {
        bytes += '"';
        for (int column = 0; column < width; ++column) {
            // Pixels cycle through the colour table in reading order.
            bytes += codes[static_cast<size_t>((row * width + column) % colours)];
        }
        bytes += row + 1 < height ? "\",\n" : "\"};\n";
    }
    return bytes;
}

QByteArray date2070BinaryPlist()
{
    BinaryPlistBuilder builder(1, 1);
    const int key = builder.ascii("when");
    const int value = builder.date(secondsFrom2001(QDateTime(QDate(2070, 1, 1), QTime(0, 0), QTimeZone::utc())));
    return builder.finish(builder.dictionary({key}, {value}));
}

QByteArray date2070XmlPlist()
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                      "<dict><key>when</key><date>2070-01-01T00:00:00Z</date></dict>\n</plist>\n");
}

QByteArray sharedExpansionPlist(int levels)
{
    // Array i references array i + 1 twice, and the last array references the boolean. The file
    // stays small, but expanding every reference gives 2 to the power levels leaves, about 1.1
    // trillion for 40. One-byte references keep levels at 255 or below.
    BinaryPlistBuilder builder(1, 2);
    for (int level = 0; level < levels; ++level) {
        builder.array({level + 1, level + 1});
    }
    builder.boolean(true);
    return builder.finish(0);
}

QByteArray flatArrayInfoPlist(qint64 size, bool largeUnsigned, int referenceSize)
{
    // Every item of the padding array references the same object, so each item adds only
    // referenceSize bytes.
    const auto build = [largeUnsigned, referenceSize](qint64 count) {
        BinaryPlistBuilder builder(referenceSize, 4);
        const int identifierKey = builder.ascii("CFBundleIdentifier");
        const int identifier = builder.ascii("com.example.flat");
        const int paddingKey = builder.ascii("Padding");
        // Unsigned in 16 bytes.
        const int one = largeUnsigned ? builder.raw(QByteArray("\x14", 1) + QByteArray(8, '\0') + QByteArray(8, '\xff'))
                                      : builder.integer(1);
        const int padding = builder.array(std::vector<int>(static_cast<size_t>(count), one));
        return builder.finish(builder.dictionary({identifierKey, paddingKey}, {identifier, padding}));
    };
    // What the rest of the list takes (an array of a million items takes a
    // few bytes more to say its length).
    const qint64 overhead = build(1 << 20).size() - (qint64{1} << 20) * referenceSize;
    // If the million-item build had 120 bytes of overhead, 1 MiB at one byte per reference would
    // give 1,048,456 items.
    return build((size - overhead) / referenceSize);
}

QByteArray dockFileOfTiles(int tiles, qint64 size)
{
    const auto build = [tiles](int padding) {
        // Three bytes reach every object and every offset of 16 MiB.
        BinaryPlistBuilder builder(3, 3);
        const int persistentApps = builder.ascii("persistent-apps");
        const int guidKey = builder.ascii("GUID");
        const int tileTypeKey = builder.ascii("tile-type");
        const int tileDataKey = builder.ascii("tile-data");
        const int identifierKey = builder.ascii("bundle-identifier");
        const int labelKey = builder.ascii("file-label");
        const int fileTypeKey = builder.ascii("file-type");
        const int fileDataKey = builder.ascii("file-data");
        const int urlKey = builder.ascii("_CFURLString");
        const int urlTypeKey = builder.ascii("_CFURLStringType");
        const int fileTile = builder.ascii("file-tile");
        const int fileType = builder.integer(41);
        const int urlType = builder.integer(15);
        const QByteArray pad(padding, '.');
        std::vector<int> items;
        items.reserve(static_cast<size_t>(tiles));
        for (int index = 1; index <= tiles; ++index) {
            const QByteArray number = QByteArray::number(index);
            const int url = builder.ascii("file:///Applications/Application%20" + number + ".app/");
            const int fileData = builder.dictionary({urlKey, urlTypeKey}, {url, urlType});
            const int identifier = builder.ascii("com.example.app" + number);
            const int label = builder.ascii("Application " + number + pad);
            const int tileData = builder.dictionary(
                {identifierKey, labelKey, fileTypeKey, fileDataKey}, {identifier, label, fileType, fileData});
            // GUIDs above a billion take four-byte integers.
            const int guid = builder.integer(1'000'000'000 + index);
            items.push_back(builder.dictionary({guidKey, tileTypeKey, tileDataKey}, {guid, fileTile, tileData}));
        }
        const int array = builder.array(items);
        return builder.finish(builder.dictionary({persistentApps}, {array}));
    };
    // Each character of padding adds one byte per tile, but where a label
    // grows long enough to take another byte for its length.
    int padding = static_cast<int>(std::max<qint64>((size - build(0).size()) / tiles, 0));
    QByteArray bytes = build(padding);
    // The first guess can overshoot where labels need wider lengths. Padding then drops by one,
    // rebuilding the whole file each step, until the file fits or padding reaches zero; at zero
    // the file is returned whatever its size.
    while (padding > 0 && bytes.size() > size) {
        bytes = build(--padding);
    }
    return bytes;
}

QByteArray nestedChainsXmlPlist(int levels, qint64 size)
{
    const QByteArray head("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>");
    const QByteArray tail("</array></plist>\n");
    QByteArray chain;
    for (int level = 0; level < levels; ++level) {
        chain += "<array>";
    }
    for (int level = 0; level < levels; ++level) {
        chain += "</array>";
    }
    QByteArray bytes = head;
    bytes.reserve(size);
    // Adds whole chains only and stops before one would push the file past size, so the result
    // stays within size whenever head and tail fit. 128 levels make each chain 1,920 bytes.
    while (bytes.size() + chain.size() + tail.size() <= size) {
        bytes += chain;
    }
    return bytes + tail;
}

QByteArray damagedPng(int size)
{
    // Compressing the rows is the slow part: keep one per size.
    static std::map<int, QByteArray> made;
    // Later calls with the same size return a copy of the cached bytes.
    if (const auto found = made.find(size); found != made.end()) {
        return found->second;
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    // Width and height are both size.
    appendBigEndian(header, static_cast<uint64_t>(size), 4);
    appendBigEndian(header, static_cast<uint64_t>(size), 4);
    header.append("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlacing
    appendChunk(png, "IHDR", header);
    // Every row: filter byte 0, then transparent pixels.
    const QByteArray rows(static_cast<qsizetype>(size) * (size * 4 + 1), '\0');
    // qCompress puts a 4-byte length before the zlib stream; the stream
    // loses its last bytes, so decoding fails at the very end.
    QByteArray stream = qCompress(rows, 9).mid(4);
    stream.chop(12);
    appendChunk(png, "IDAT", stream);
    appendChunk(png, "IEND", QByteArray());
    return made.emplace(size, png).first->second;
}

QByteArray icnsBytesFromData(const std::vector<std::pair<QByteArray, QByteArray>>& elements)
{
    QByteArray body;
    for (const auto& [type, data] : elements) {
        // Types are cut to four bytes. Each element's length counts its own 8-byte type-and-length
        // header, and the family's length counts its 8-byte header too: one element of 100 bytes
        // gives 108 and a total of 116.
        body.append(type.left(4));
        appendBigEndian(body, static_cast<uint64_t>(data.size() + 8), 4);
        body.append(data);
    }
    QByteArray family("icns");
    appendBigEndian(family, static_cast<uint64_t>(body.size() + 8), 4);
    return family + body;
}

QByteArray iconFamilyBomb(int count, int size)
{
    // Makes count elements, all "ic10", each holding the same damaged PNG.
    return icnsBytesFromData(std::vector<std::pair<QByteArray, QByteArray>>(
        static_cast<size_t>(count), std::make_pair(QByteArray("ic10"), damagedPng(size))));
}

QByteArray desktopEntryOfManyQuotes(int quotes)
{
    QByteArray bytes = "[Desktop Entry]\nType=Application\nName=Quotes\nExec=app";
    for (int index = 0; index < quotes; ++index) {
        // Each repetition adds 13 bytes: a space and a double-quoted argument made of backslash
        // escapes.
        bytes += R"( "\\$\\`\\\\")";
    }
    return bytes + "\n";
}

QByteArray desktopEntryOfManyNames(int count)
{
    QByteArray bytes = "[Desktop Entry]\nType=Application\nName=Names\nExec=app\n";
    for (int index = 0; index < count; ++index) {
        // Each line carries a different locale tag, so no entry replaces another.
        bytes += "Name[x" + QByteArray::number(index) + "]=Name " + QByteArray::number(index) + "\n";
    }
    return bytes;
}

std::vector<QString> writeCraftedInputs(const QString& folder)
{
    // Every input is built in memory before any file is written.
    const std::vector<std::pair<QString, QByteArray>> inputs = {
        {QStringLiteral("nul-utf16-key.bplist"), nulUtf16KeyPlist()},
        {QStringLiteral("nested-110k.bplist"), deeplyNestedBinaryPlist(110000)},
        {QStringLiteral("nested-200k.plist"), deeplyNestedXmlPlist(200000)},
        {QStringLiteral("date-2070.bplist"), date2070BinaryPlist()},
        {QStringLiteral("date-2070.plist"), date2070XmlPlist()},
        {QStringLiteral("shared-expansion.bplist"), sharedExpansionPlist(40)},
        {QStringLiteral("icon-family-bomb.icns"), iconFamilyBomb()},
        {QStringLiteral("svg-nested-580k.svg"), deeplyNestedSvg()},
        {QStringLiteral("svg-500k-elements.svg"), svgOfManyElements()},
        {QStringLiteral("xpm-1000x1000.xpm"), xpmOf(1000, 1000, 4096, 4)},
        {QStringLiteral("xpm-many-colours.xpm"), xpmOf(64, 64, 200000, 3)},
        {QStringLiteral("desktop-entry-many-quotes.desktop"), desktopEntryOfManyQuotes()},
        {QStringLiteral("desktop-entry-many-names.desktop"), desktopEntryOfManyNames()},
        // The largest lists: a bundle's Info.plist at its cap (1 MiB) of a
        // million items in one array, refused, and of as many as are read
        // (131,072 values), nested as deep as may be, and a Dock of 4,500
        // tiles (the benchmarks read one of 45,000).
        {QStringLiteral("info-plist-flat-array-1mib.bplist"), flatArrayInfoPlist(1024 * 1024)},
        {QStringLiteral("info-plist-flat-unsigned-array-1mib.bplist"), flatArrayInfoPlist(1024 * 1024, true)},
        {QStringLiteral("info-plist-flat-unsigned-array-largest.bplist"), flatArrayInfoPlist(256 * 1024, true, 2)},
        {QStringLiteral("info-plist-nested-128-1mib.plist"), nestedChainsXmlPlist(128, 1024 * 1024)},
        {QStringLiteral("dock-4500-tiles.bplist"), dockFileOfTiles(4500, 8 * 1024 * 1024 / 10)},
    };
    // The result of mkpath is not checked; a folder that cannot be made shows up as an empty list
    // of names.
    QDir().mkpath(folder);
    std::vector<QString> names;
    for (const auto& [name, bytes] : inputs) {
        QFile file(folder + QLatin1Char('/') + name);
        // A name counts only if its file opened and took every byte. A failure skips that file
        // without stopping, so callers learn of it from the names returned.
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace vexlin::testing
