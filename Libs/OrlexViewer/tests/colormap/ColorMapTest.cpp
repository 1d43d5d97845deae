// Colour evaluation, the gradient image and the palette bytes of a colour map.
#include "OrlexViewer/ColorMap.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// A palette as bytes: name "Ab", red to blue, range 0.5 to 10, autoMin, WRAP, CCW, one green
// band [2, 4), not static.
const char* const s_szGoldenHex =
    "0000000a00" "00000004" "00410062"
    "0000004300" "01" "ffff" "ffff" "0000" "0000" "0000"
    "0000004300" "01" "ffff" "0000" "0000" "ffff" "0000"
    "0000000600" "3fe0000000000000"
    "0000000600" "4024000000000000"
    "0000000100" "01"
    "0000000100" "00"
    "0000000200" "00000001"
    "0000000200" "00000001"
    "0000000900" "00000001" "0000000600" "4000000000000000"
    "0000000900" "00000001" "0000000600" "4010000000000000"
    "0000000900" "00000001" "0000004300" "01" "ffff" "0000" "ffff" "0000" "0000"
    "0000000100" "00";

// Turns the hex text into the palette bytes that the golden map must save to and load from.
QByteArray golden()
{
    return QByteArray::fromHex(s_szGoldenHex);
}

// Sets every field the golden bytes hold except the two colours, which stay at a new map's red
// start and blue stop, as the load check confirms.
void makeGoldenMap(ColorMap& map)
{
    map.setObjectName(QStringLiteral("Ab"));
    map.setMin(0.5);
    map.setMax(10);
    map.setAutoMin(true);
    map.setEndMode(ColorMap::WRAP);
    map.setDirection(ColorMap::CCW);
    map.setStartList({2.0});
    map.setStopList({4.0});
    map.setColorList({QColor(Qt::green)});
}

// HSV colour with full saturation, value and alpha by default; the hue is a fraction of the
// circle, so 1.0/3 is green and 2.0/3 is blue.
QColor hsv(double h, double s = 1, double v = 1, double a = 1)
{
    return QColor::fromHsvF(h, s, v, a);
}

::testing::AssertionResult sameColour(const QColor& actual, const QColor& expected)
{
    // The failure message prints both colours as hex with their hues, so a turn the wrong way
    // round the hue circle shows up as a hue difference.
    const auto fail = [&] {
        return ::testing::AssertionFailure() << "got " << actual.name(QColor::HexArgb).toStdString() << " (hue "
                                             << actual.hsvHueF() << "), expected "
                                             << expected.name(QColor::HexArgb).toStdString() << " (hue "
                                             << expected.hsvHueF() << ")";
    };
    // An invalid colour, such as a band with no colour gives, matches only another invalid colour.
    if (!actual.isValid() || !expected.isValid())
        return actual.isValid() == expected.isValid() ? ::testing::AssertionSuccess() : fail();
    // Any fully transparent result matches an expected transparent colour, whatever its other
    // components.
    if (expected.alpha() == 0)
        return actual.alpha() == 0 ? ::testing::AssertionSuccess() : fail();
    // Hues are compared both ways round the circle: 0.9995 against 0.0005 gives dHue 0.999, but 1
    // - 0.999 = 0.001 is under 2e-3, so they match.
    const double dHue = std::fabs(actual.hsvHueF() - expected.hsvHueF());
    // hsvHueF is -1 for an achromatic expected colour, so its hue is not checked.
    const bool bHue = expected.hsvHueF() < 0 || std::min(dHue, 1.0 - dHue) < 2e-3;
    // Saturation, value and alpha must each lie within 2e-3 of the expected value.
    if (bHue && std::fabs(actual.hsvSaturationF() - expected.hsvSaturationF()) < 2e-3
        && std::fabs(actual.valueF() - expected.valueF()) < 2e-3 && std::fabs(actual.alphaF() - expected.alphaF()) < 2e-3)
        return ::testing::AssertionSuccess();
    return fail();
}

// Calls a read accessor through the meta-object system by its name alone.
template <typename T>
T callByName(ColorMap& map, const char* szName)
{
    // Value-initialised, so a method that is not found yields T's default.
    T value{};
    // indexOfMethod takes a signature, so "()" is appended: only a no-argument method of that name
    // is found.
    const int nIndex = map.metaObject()->indexOfMethod(QByteArray(szName) + "()");
    EXPECT_GE(nIndex, 0) << szName << " is no slot";
    if (nIndex >= 0) {
        // The method's declared return type name is passed with the address of value, so T must be
        // the type the accessor returns.
        EXPECT_TRUE(QMetaObject::invokeMethod(&map, szName, Qt::DirectConnection,
                                              QGenericReturnArgument(map.metaObject()->method(nIndex).typeName(), &value)))
            << szName;
    }
    return value;
}

} // namespace

// Each read accessor must be callable by name through the meta-object. Yellow, autoMax and static
// are set away from a new map's values, so each call shows that it read this map.
TEST(ColorMapSlots, ReadAccessorsAreCalledByName)
{
    ColorMap map;
    makeGoldenMap(map);
    map.setStartColor(Qt::yellow);
    map.setAutoMax(true);
    map.setStatic(true);
    EXPECT_EQ(callByName<QColor>(map, "startColor"), QColor(Qt::yellow));
    EXPECT_EQ(callByName<QColor>(map, "stopColor"), QColor(Qt::blue));
    EXPECT_EQ(callByName<double>(map, "getMin"), 0.5);
    EXPECT_EQ(callByName<double>(map, "getMax"), 10.0);
    EXPECT_TRUE(callByName<bool>(map, "autoMin"));
    EXPECT_TRUE(callByName<bool>(map, "autoMax"));
    EXPECT_EQ(callByName<ColorMap::EndMode>(map, "endMode"), ColorMap::WRAP);
    EXPECT_EQ(callByName<ColorMap::Direction>(map, "direction"), ColorMap::CCW);
    EXPECT_EQ(callByName<QVariantList>(map, "startList"), QVariantList{2.0});
    EXPECT_EQ(callByName<QVariantList>(map, "stopList"), QVariantList{4.0});
    EXPECT_EQ(callByName<QVariantList>(map, "colorList"), QVariantList{QColor(Qt::green)});
    EXPECT_TRUE(callByName<bool>(map, "isStatic"));
}

// Each case runs on a fresh map after its setUp; t is the evaluated value, and dMin/dMax is the
// data range that auto ends take. A new map covers 0..1 from red to blue clockwise, so t 0.5 gives
// hue 1/3 and values outside are cut.
TEST(ColorMapEval, BandsRangesEndModesAndHueDirections)
{
    const QColor transparent(Qt::transparent);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fixed range lo..hi with the given end mode. With WRAP over 0..10: -3 folds to 7, hue
    // 0.7*2/3; 23 folds to 3; 20 lands on the high end 10, not 0; -inf has no place and is cut.
    const auto range = [](double lo, double hi, ColorMap::EndMode e) {
        return [=](ColorMap& m) {
            m.setMin(lo);
            m.setMax(hi);
            m.setEndMode(e);
        };
    };
    // Start and stop hues with a direction. CW raises the hue through red: 0.9 to 0.1 spans 0.2,
    // so t 0.25 gives 0.95. CCW lowers it: 0.1 to 0.9 goes down through 0, so t 0.25 gives 0.05.
    const auto hues = [](double h0, double h1, ColorMap::Direction d) {
        return [=](ColorMap& m) {
            m.setStartColor(hsv(h0));
            m.setStopColor(hsv(h1));
            m.setDirection(d);
        };
    };
    // One yellow band [2, 4) over the range 0..10 (min stays at its default 0); at 4 the band no
    // longer applies and the gradient gives 0.4 of the way, hue 0.4*2/3.
    const auto band = [](ColorMap& m) {
        m.setStartList({2.0});
        m.setStopList({4});
        m.setColorList({QColor(Qt::yellow)});
        m.setMax(10);
    };
    struct Case {
        const char* szName;
        std::function<void(ColorMap&)> setUp;
        double t, dMin, dMax;
        QColor expected;
    };
    // A band is checked before the cut, so it wins even outside the range. Band lists of unequal
    // length are ignored, and a static map returns its start colour for any value.
    const Case aCases[] = {
        {"new map, halfway red to blue clockwise", [](ColorMap&) {}, 0.5, 0, 0, hsv(1.0 / 3)},
        {"new map, low end", [](ColorMap&) {}, 0, 0, 0, hsv(0)},
        {"new map, high end", [](ColorMap&) {}, 1, 0, 0, hsv(2.0 / 3)},
        {"new map cuts above", [](ColorMap&) {}, 1.5, 0, 0, transparent},
        {"new map cuts below", [](ColorMap&) {}, -0.1, 0, 0, transparent},
        {"auto ends with no data range", [](ColorMap& m) { m.setAutoMin(true); m.setAutoMax(true); }, 0.3, 0, 0, transparent},
        {"auto ends take the data range", [](ColorMap& m) { m.setAutoMin(true); m.setAutoMax(true); }, 15, 10, 20, hsv(1.0 / 3)},
        {"empty range with an auto end: start colour",
         [](ColorMap& m) { m.setMin(5); m.setMax(5); m.setAutoMin(true); }, 5, 5, 0, QColor(Qt::red)},
        {"empty fixed range", [](ColorMap& m) { m.setMin(5); m.setMax(5); }, 5, 0, 0, transparent},
        {"inverted range", [](ColorMap& m) { m.setMin(5); m.setMax(1); }, 3, 0, 0, transparent},
        {"clamp below", range(0, 10, ColorMap::CLAMP), -5, 0, 0, hsv(0)},
        {"clamp above", range(0, 10, ColorMap::CLAMP), 15, 0, 0, hsv(2.0 / 3)},
        {"clamp infinity", range(0, 10, ColorMap::CLAMP), inf, 0, 0, hsv(2.0 / 3)},
        {"wrap below", range(0, 10, ColorMap::WRAP), -3, 0, 0, hsv(0.7 * 2 / 3)},
        {"wrap above", range(0, 10, ColorMap::WRAP), 23, 0, 0, hsv(0.3 * 2 / 3)},
        {"wrap far below", range(0, 10, ColorMap::WRAP), -1e12 - 3, 0, 0, hsv(0.7 * 2 / 3)},
        {"wrap whole widths above", range(0, 10, ColorMap::WRAP), 20, 0, 0, hsv(2.0 / 3)},
        {"wrap the high end stays", range(0, 10, ColorMap::WRAP), 10, 0, 0, hsv(2.0 / 3)},
        {"wrap infinity", range(0, 10, ColorMap::WRAP), -inf, 0, 0, transparent},
        {"not a number", range(0, 10, ColorMap::CLAMP), nan, 0, 0, transparent},
        {"clockwise through red", hues(0.9, 0.1, ColorMap::CW), 0.25, 0, 0, hsv(0.95)},
        {"clockwise through red, past it", hues(0.9, 0.1, ColorMap::CW), 0.75, 0, 0, hsv(0.05)},
        {"counter-clockwise through red", hues(0.1, 0.9, ColorMap::CCW), 0.25, 0, 0, hsv(0.05)},
        {"counter-clockwise without wrapping", hues(0.9, 0.1, ColorMap::CCW), 0.5, 0, 0, hsv(0.5)},
        {"achromatic start", [](ColorMap& m) { m.setStartColor(Qt::white); }, 0.5, 0, 0,
         hsv(5.0 / 6, 0.5, 1)},
        {"alpha is interpolated", [](ColorMap& m) { m.setStopColor(hsv(2.0 / 3, 1, 1, 0)); }, 0.5, 0, 0, hsv(1.0 / 3, 1, 1, 0.5)},
        {"band hit at its start", band, 2, 0, 0, QColor(Qt::yellow)},
        {"band hit below its stop", band, 3.999, 0, 0, QColor(Qt::yellow)},
        {"band stop is outside", band, 4, 0, 0, hsv(0.4 * 2 / 3)},
        {"band wins over cut", [&](ColorMap& m) { band(m); m.setMax(1); }, 3, 0, 0, QColor(Qt::yellow)},
        {"band with a named colour", [&](ColorMap& m) { band(m); m.setColorList({QStringLiteral("#00ff00")}); }, 3, 0, 0,
         QColor(Qt::green)},
        {"band with no colour", [&](ColorMap& m) { band(m); m.setColorList({QVariant()}); }, 3, 0, 0, QColor()},
        {"band lists of unequal length", [&](ColorMap& m) { band(m); m.setStopList({}); }, 3, 0, 0, hsv(0.3 * 2 / 3)},
        {"static ignores bands and range", [&](ColorMap& m) { band(m); m.setStatic(true); }, 3, 0, 0, QColor(Qt::red)},
        {"static outside the range", [](ColorMap& m) { m.setStatic(true); }, 99, 0, 0, QColor(Qt::red)},
    };
    // A new map for each case keeps one setUp from leaking into the next.
    for (const Case& c : aCases) {
        ColorMap map;
        c.setUp(map);
        EXPECT_TRUE(sameColour(map.eval(c.t, c.dMin, c.dMax), c.expected)) << c.szName;
    }
}

TEST(ColorMapRender, OneEvaluationPerColumnStretchedToTheHeight)
{
    ColorMap map;
    map.setMax(4);
    // One evaluation per column over 0..4 in steps of (4 - 0) / 4 = 1: column x evaluates x, every
    // row of a column takes the same colour, and column 3 evaluates 3, never 4.
    const QImage image = map.render(QSize(4, 3), 0, 4).toImage();
    ASSERT_EQ(image.size(), QSize(4, 3));
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_TRUE(sameColour(image.pixelColor(x, y), map.eval(x, 0, 4))) << x << "," << y;
    // The last column is one step short of the high end.
    EXPECT_FALSE(sameColour(image.pixelColor(3, 0), map.eval(4, 0, 4)));
    // A zero width gives a null pixmap.
    EXPECT_TRUE(map.render(QSize(0, 10), 0, 1).isNull());
}

TEST(ColorMapPalette, GoldenBytesBothWays)
{
    ColorMap written;
    makeGoldenMap(written);
    // Hex strings are compared so that a mismatch shows readable bytes in the failure output.
    EXPECT_EQ(written.save().toHex(), golden().toHex());

    ColorMap read;
    QString strError;
    ASSERT_TRUE(read.load(golden(), &strError)) << strError.toStdString();
    EXPECT_EQ(read.objectName(), QStringLiteral("Ab"));
    EXPECT_EQ(read.startColor(), QColor(Qt::red));
    EXPECT_EQ(read.stopColor(), QColor(Qt::blue));
    EXPECT_EQ(read.getMin(), 0.5);
    EXPECT_EQ(read.getMax(), 10.0);
    EXPECT_TRUE(read.autoMin());
    EXPECT_FALSE(read.autoMax());
    EXPECT_EQ(read.endMode(), ColorMap::WRAP);
    EXPECT_EQ(read.direction(), ColorMap::CCW);
    EXPECT_EQ(read.startList(), QVariantList{2.0});
    EXPECT_EQ(read.stopList(), QVariantList{4.0});
    EXPECT_EQ(read.colorList(), QVariantList{QColor(Qt::green)});
    EXPECT_FALSE(read.isStatic());
    // The colours' hue caches come back with them: the counter-clockwise halfway colour.
    EXPECT_TRUE(sameColour(read.eval(0.5 + 9.5 / 2, 0.5, 0), hsv(5.0 / 6)));

    // The sample palettes load and save to the same bytes.
    for (const char* szFile : {"golden.pal", "safety_band.pal"}) {
        // PALETTE_DIR is a string macro naming the folder of the sample palette files.
        QFile file(QStringLiteral(PALETTE_DIR "/") + QLatin1String(szFile));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << szFile;
        const QByteArray baFile = file.readAll();
        ColorMap map;
        EXPECT_TRUE(map.load(baFile, &strError)) << szFile << ": " << strError.toStdString();
        EXPECT_EQ(map.save(), baFile) << szFile;
    }
}

TEST(ColorMapPalette, CopyAndRoundTripKeepEverything)
{
    ColorMap original;
    makeGoldenMap(original);
    original.setStatic(true);
    // The safety-contour band is written as an int start and a float stop.
    original.setStartList({2.0, 0});
    original.setStopList({4.0, 12.5f});
    original.setColorList({QColor(Qt::green), QColor(10, 20, 30, 40)});
    original.setStopColor(QColor::fromHsvF(0.25, 0.5, 0.75, 0.5));

    // copy() returns a new object with no parent that this test owns, hence the unique_ptr.
    std::unique_ptr<ColorMap> copy(original.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->save(), original.save());
    EXPECT_EQ(copy->objectName(), QStringLiteral("Ab"));
    EXPECT_TRUE(copy->isStatic());
    EXPECT_EQ(copy->stopList().at(1).toDouble(), 12.5);
    EXPECT_EQ(copy->colorList().at(1).value<QColor>(), QColor(10, 20, 30, 40));
    EXPECT_EQ(copy->stopColor(), original.stopColor());
}

// Palette bytes refuse a range that is no number; a copy takes it as it is, with everything
// else, and never turns into the default map.
TEST(ColorMapPalette, CopiesKeepARangeThePaletteRefuses)
{
    const double dNan = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* szName;
        double dMin, dMax;
    };
    // Three ranges that are not finite: both ends NaN, an infinite maximum and an infinite
    // minimum.
    const Case cases[] = {{"no numbers", dNan, dNan}, {"no maximum", 5, dInf}, {"no minimum", -dInf, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ColorMap original;
        makeGoldenMap(original);
        original.setStartColor(QColor(Qt::yellow));
        original.setMin(c.dMin);
        original.setMax(c.dMax);
        // NaN ends are compared with isnan, and only ends that are numbers are compared for
        // equality.
        const auto same = [&](const ColorMap& copy) {
            EXPECT_EQ(copy.objectName(), QStringLiteral("Ab"));
            EXPECT_EQ(copy.startColor(), original.startColor());
            EXPECT_EQ(copy.stopColor(), original.stopColor());
            EXPECT_EQ(std::isnan(copy.getMin()), std::isnan(c.dMin));
            EXPECT_EQ(std::isnan(copy.getMax()), std::isnan(c.dMax));
            if (!std::isnan(c.dMin)) {
                EXPECT_EQ(copy.getMin(), c.dMin);
            }
            if (!std::isnan(c.dMax)) {
                EXPECT_EQ(copy.getMax(), c.dMax);
            }
            EXPECT_EQ(copy.endMode(), ColorMap::WRAP);
            EXPECT_EQ(copy.direction(), ColorMap::CCW);
            EXPECT_EQ(copy.stopList(), original.stopList());
        };
        // Both copy() and assign() must keep the range as it is, along with every other field.
        const std::unique_ptr<ColorMap> copy(original.copy());
        same(*copy);
        ColorMap assigned;
        assigned.assign(original);
        same(assigned);
        // Its bytes are still refused as a palette.
        ColorMap loaded;
        // Saving still writes such a map, but loading those bytes is refused; load is called here
        // without an error string.
        EXPECT_FALSE(loaded.load(original.save()));
    }
}

TEST(ColorMapPalette, DamagedBytesAreRefusedAndChangeNothing)
{
    const QByteArray baGolden = golden();
    // Offsets into the golden bytes.
    const int nNameLength = 5;
    const int nStartSpec = 18;
    const int nMinValue = 50;
    const int nEndMode = 83;
    const int nStartCount = 106;
    struct Case {
        const char* szName;
        QByteArray bytes;
        const char* szReason;
    };
    // Overwrites baPatch.size() bytes at nAt in a copy of the golden data, so the length stays the
    // same and only that field changes.
    const auto patched = [&](int nAt, const char* szHex) {
        QByteArray b = baGolden;
        const QByteArray baPatch = QByteArray::fromHex(szHex);
        b.replace(nAt, baPatch.size(), baPatch);
        return b;
    };
    // Each case names a substring that the load's error message must contain.
    const Case aCases[] = {
        {"empty", QByteArray(), "name ends early"},
        {"text file", QByteArray("not a palette\n"), "name"},
        {"huge name", patched(nNameLength, "7ffffffe"), "announces"},
        {"odd name length", patched(nNameLength, "00000003"), "announces"},
        {"huge band count", patched(nStartCount, "ffffffff"), "band starts announces"},
        {"band count past the end", patched(nStartCount, "00000100"), "band starts announces"},
        {"min is text", patched(nMinValue - 5, "0000000a00"), "min has type 10"},
        {"end mode unknown", patched(nEndMode + 5, "00000007"), "end mode 7 is not known"},
        {"end mode is a double", patched(nEndMode, "00000006"), "end mode has type 6"},
        {"band start is a list", patched(nStartCount + 4, "00000009"), "band starts has type 9"},
        {"band start is a colour", patched(nStartCount + 4, "00000043"), "band starts has type 67"},
        {"colour spec unknown", patched(nStartSpec, "09"), "start colour has colour spec"},
        {"min not a number", patched(nMinValue, "7ff8000000000000"), "range is not finite"},
    };
    for (const Case& c : aCases) {
        ColorMap map;
        // A new map's bytes before the load; a refused load must leave them unchanged, even when
        // it fails partway through the data.
        const QByteArray baBefore = map.save();
        QString strError;
        EXPECT_FALSE(map.load(c.bytes, &strError)) << c.szName;
        EXPECT_TRUE(strError.contains(QLatin1String(c.szReason))) << c.szName << ": " << strError.toStdString();
        EXPECT_EQ(map.save(), baBefore) << c.szName;
    }
    // Every truncation is refused.
    for (int n = 0; n < baGolden.size(); ++n) {
        ColorMap map;
        QString strError;
        EXPECT_FALSE(map.load(baGolden.left(n), &strError)) << n;
        EXPECT_FALSE(strError.isEmpty()) << n;
    }
}
