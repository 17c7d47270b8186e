#pragma once

// Files written as an attacker would write them: for the tests, the
// benchmarks and the fuzzers' regression runs. Needs QtCore only.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace vexlin::testing {

// Assembles a binary property list object by object, so that a test can
// write what no encoder would: shared objects, cycles, wrong references.
class BinaryPlistBuilder {
public:
    // References and offsets are written with these many bytes (1 to 8).
    explicit BinaryPlistBuilder(int referenceSize = 2, int offsetSize = 4);

    // Each adds one object and returns its index.
    int boolean(bool value);
    int integer(int64_t value);
    int real(double value);
    // Seconds from 2001-01-01T00:00:00Z.
    int date(double seconds);
    int data(const QByteArray& bytes);
    int ascii(const QByteArray& text);
    int utf16(const std::vector<char16_t>& units);
    int utf16(const QString& text);
    int array(const std::vector<int>& items);
    int dictionary(const std::vector<int>& keys, const std::vector<int>& values);
    // Any bytes as an object.
    int raw(const QByteArray& bytes);

    // Writes a reference to the object at index `to` into an array added
    // earlier, replacing its item `item`: the way to make a cycle.
    void setArrayItem(int arrayIndex, int item, int to);

    int count() const { return static_cast<int>(objects_.size()); }

    QByteArray finish(int root) const;

private:
    QByteArray header(int kind, uint64_t length) const;
    void appendReference(QByteArray& bytes, int index) const;
    int add(QByteArray bytes);

    int referenceSize_;
    int offsetSize_;
    std::vector<QByteArray> objects_;
};

// { "a\0b" (UTF-16): true } — a key libplist cannot hold.
QByteArray nulUtf16KeyPlist();
// Arrays nested `levels` deep, each holding the next, in the smallest binary form.
QByteArray deeplyNestedBinaryPlist(int levels);
// Arrays nested `levels` deep in XML.
QByteArray deeplyNestedXmlPlist(int levels);
// A dictionary holding one date in 2070, beyond libplist's 32 bits of seconds.
QByteArray date2070BinaryPlist();
QByteArray date2070XmlPlist();
// Arrays of two references to the same array, `levels` deep: a few hundred
// bytes that expand to 2^levels values.
QByteArray sharedExpansionPlist(int levels);

// The largest lists a reader takes, each as slow to read as its size allows.
// A bundle's Info.plist of `size` bytes whose "Padding" is one flat array of
// references of `referenceSize` bytes to one integer (CFBundleIdentifier
// com.example.flat): 1, or 2^64-1, an integer whose sign only libplist's
// writer tells.
QByteArray flatArrayInfoPlist(qint64 size, bool largeUnsigned = false, int referenceSize = 1);
// A binary Dock file of `tiles` pinned applications ("Application 1",
// com.example.app1, file:///Applications/Application%201.app/, and so on),
// their labels padded so that the file is just under `size` bytes.
QByteArray dockFileOfTiles(int tiles, qint64 size);
// An XML list of `size` bytes at most: an array of chains of arrays, each
// chain nesting `levels` deep below it.
QByteArray nestedChainsXmlPlist(int levels, qint64 size);

// The CRC that PNG chunks end with.
quint32 pngCrc(const char* data, qsizetype length);

// A PNG whose header claims size × size RGBA pixels and whose image data is
// all there but for its last bytes: decoders work through all of it and fail.
QByteArray damagedPng(int size);
// An icon family assembled element by element, each element's data given as it is.
QByteArray icnsBytesFromData(const std::vector<std::pair<QByteArray, QByteArray>>& elements);
// An icon family of `count` representations of the largest kind, each a
// damaged PNG of `size` pixels.
QByteArray iconFamilyBomb(int count = 64, int size = 4096);

// An SVG whose groups nest `levels` deep, each holding the next.
QByteArray deeplyNestedSvg(int levels = 580000);
// An SVG of `count` empty groups side by side.
QByteArray svgOfManyElements(int count = 500000);
// An XPM of width × height pixels, `colours` of them, each pixel of
// `charactersPerPixel` characters: as large as a desktop icon may be.
QByteArray xpmOf(int width, int height, int colours, int charactersPerPixel);

// A desktop entry just under the size Vexlin reads: its Exec one long line
// of `quotes` quoted words, each full of escapes.
QByteArray desktopEntryOfManyQuotes(int quotes = 30000);
// A desktop entry with `count` localized names, all different.
QByteArray desktopEntryOfManyNames(int count = 20000);

// Writes the generated inputs above (the large ones included) into a folder,
// one file each, named after what they are. Returns the names written.
std::vector<QString> writeCraftedInputs(const QString& folder);

} // namespace vexlin::testing
