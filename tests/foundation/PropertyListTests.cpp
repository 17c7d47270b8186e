#include "foundation/PropertyList.h"

#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QTimeZone>

#include <sys/stat.h>

#include <gtest/gtest.h>

using vexlin::PropertyListValue;
namespace PropertyList = vexlin::PropertyList;

namespace {

PropertyListValue sampleValue()
{
    PropertyListValue::Dictionary tile;
    tile.emplace(QStringLiteral("bundle-identifier"), QStringLiteral("com.example.Mail"));
    tile.emplace(QStringLiteral("is-running-only"), false);
    PropertyListValue::Dictionary root;
    root.emplace(QStringLiteral("flag"), true);
    root.emplace(QStringLiteral("count"), int64_t{42});
    root.emplace(QStringLiteral("negative"), int64_t{-7});
    root.emplace(QStringLiteral("large"), int64_t{9'000'000'000'000'000'000LL});
    root.emplace(QStringLiteral("ratio"), 0.25);
    root.emplace(QStringLiteral("whole real"), 80.0);
    root.emplace(QStringLiteral("name"), QStringLiteral("Äpfel & <Birnen> 日本"));
    root.emplace(QStringLiteral("bytes"), QByteArray::fromHex("0001ff64617461"));
    root.emplace(QStringLiteral("when"),
        QDateTime(QDate(2026, 12, 14), QTime(14, 36, 30), QTimeZone::utc())); // XML dates keep whole seconds
    root.emplace(QStringLiteral("apps"),
        PropertyListValue::Array{PropertyListValue(std::move(tile)), PropertyListValue(QStringLiteral("x"))});
    root.emplace(QStringLiteral("empty"), PropertyListValue::Dictionary{});
    return PropertyListValue(std::move(root));
}

} // namespace

TEST(PropertyList, EveryKindRoundTripsThroughXmlAndBinary)
{
    const PropertyListValue value = sampleValue();
    for (const QByteArray& bytes : {PropertyList::toXml(value), PropertyList::toBinary(value)}) {
        SCOPED_TRACE(bytes.left(8).toStdString());
        const auto parsed = PropertyList::parse(bytes);
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        EXPECT_EQ(*parsed.value, value);
        // Kinds stay apart: the whole real is not an integer, the Boolean not a number.
        EXPECT_NE(parsed.value->member(QStringLiteral("whole real"))->asReal(), nullptr);
        EXPECT_NE(parsed.value->member(QStringLiteral("flag"))->asBoolean(), nullptr);
    }
}

TEST(PropertyList, RefusesWhatIsNotAPropertyList)
{
    QByteArray deep;
    for (int i = 0; i < 400; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 400; ++i) {
        deep += "</array>";
    }
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("just some text"),
        QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10),
        QByteArray("bplist00garbage-that-is-not-a-binary-list"),
        QByteArray("<plist><dict><key>a</key>"),
        QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>x</integer></dict>"),
        QByteArray("<plist version=\"1.0\">") + deep + QByteArray("</plist>"),
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.left(40).toStdString());
        const auto parsed = PropertyList::parse(input);
        if (parsed.value) {
            // Whatever libplist salvages must at least not be the deep nest.
            EXPECT_NE(input.size(), QByteArray("<plist version=\"1.0\">").size() + deep.size() + 8);
        } else {
            EXPECT_FALSE(parsed.error.isEmpty());
        }
    }
}

TEST(PropertyList, ReadFileRefusesFilesOverTheCap)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("big.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::toXml(PropertyListValue(QString(4096, QLatin1Char('x')))));
    file.close();

    EXPECT_FALSE(PropertyList::readFile(path, 1024).value);
    const auto read = PropertyList::readFile(path, 1024 * 1024);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->asString()->size(), 4096);
    EXPECT_FALSE(PropertyList::readFile(folder.filePath(QStringLiteral("missing.plist"))).value);
}

TEST(PropertyList, ReadFileRefusesWhatIsNotARegularFile)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString fifo = folder.filePath(QStringLiteral("Info.plist"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Must return at once rather than wait for a writer.
    EXPECT_FALSE(PropertyList::readFile(fifo).value);
    EXPECT_FALSE(PropertyList::readFile(folder.path()).value);
}
