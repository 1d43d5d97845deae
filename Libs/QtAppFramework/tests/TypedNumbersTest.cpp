// Numbers the operator types, on desktops that write them in other ways.
#include "QtAppFramework/TypedNumbers.h"

#include "test_desktop_locale.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <optional>

namespace {

// Turns typedDecimal's bool result and out-parameter into one optional, so each case compares a
// parsed value and a rejection with a single EXPECT_EQ; on a false return whatever dValue holds is
// dropped.
std::optional<double> decimal(const char* szText)
{
    double dValue = -1;
    return typedDecimal(QString::fromUtf8(szText), dValue) ? std::optional<double>(dValue) : std::nullopt;
}

// Same wrapping for typedWholeNumber: nullopt on a false return, the written int otherwise.
std::optional<int> wholeNumber(const char* szText)
{
    int nValue = -1;
    return typedWholeNumber(QString::fromUtf8(szText), nValue) ? std::optional<int>(nValue) : std::nullopt;
}

} // namespace

// The point is read on every desktop, the desktop's own decimal mark too; a comma that is no
// decimal mark, and group separators, are no part of a decimal.
TEST(TypedNumbers, DecimalsAsTypedOnEachDesktop)
{
    // An empty optional marks text that must be rejected; optionals compare equal only when both
    // are empty or both hold equal values, so a wrong acceptance and a wrong rejection both fail.
    const std::optional<double> no;
    const struct {
        const char* szDesktop;
        const char* szText;
        std::optional<double> value;
    } aCases[] = {
        {"en_US", "12.5", 12.5},         {"nb_NO", "12.5", 12.5},        {"de_DE", "12.5", 12.5},
        {"en_US", "12,5", no},           {"nb_NO", "12,5", 12.5},        {"de_DE", "12,5", 12.5},
        {"nb_NO", " -59,123456 ", -59.123456},                           {"en_US", "-59.123456", -59.123456},
        {"en_US", "1,000", no},          {"nb_NO", "1 000", no},         {"de_DE", "1.000,5", no},
        {"nb_NO", "12,5,1", no},         {"nb_NO", "", no},              {"nb_NO", "abc", no},
        {"en_US", "inf", no},            {"nb_NO", "1e400", no},
    };
    for (const auto& oCase : aCases) {
        // Declared inside the loop, so the desktop locale lasts for one case and each case runs
        // under its own.
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        EXPECT_EQ(decimal(oCase.szText), oCase.value) << oCase.szDesktop << " \"" << oCase.szText << "\"";
    }
    // pointDecimalText is checked on a comma desktop: "500000,25" comes back with a point, while
    // text already in point form (leading space kept) or not a number comes back as given.
    const corvtest::DesktopLocale desktop("nb_NO");
    EXPECT_EQ(pointDecimalText(QStringLiteral("500000,25")), QStringLiteral("500000.25"));
    EXPECT_EQ(pointDecimalText(QStringLiteral(" 12.50")), QStringLiteral(" 12.50")) << "the point form as typed";
    EXPECT_EQ(pointDecimalText(QStringLiteral("abc")), QStringLiteral("abc"));
}

// A whole number takes the desktop's group separators, never a decimal mark.
TEST(TypedNumbers, WholeNumbersWithTheDesktopsGroups)
{
    // Empty optional again means rejected text.
    const std::optional<int> no;
    const struct {
        const char* szDesktop;
        const char* szText;
        std::optional<int> value;
    } aCases[] = {
        {"en_US", "25000", 25000},  {"nb_NO", "25000", 25000}, {"de_DE", "25000", 25000},
        {"nb_NO", "25 000", 25000}, {"de_DE", "25.000", 25000}, {"en_US", "25,000", 25000},
        {"en_US", "25 000", no},    {"nb_NO", "25.000", no},    {"nb_NO", "25,000", no},
        {"nb_NO", "2500,5", no},    {"en_US", "2500.5", no},    {"de_DE", "1.5", no},
        {"nb_NO", "", no},          {"nb_NO", "abc", no},
    };
    // The same text can win on one desktop and fail on another: "25,000" is 25000 under en_US,
    // whose group separator is the comma, but is rejected under nb_NO, where a comma is the
    // decimal mark.
    for (const auto& oCase : aCases) {
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        EXPECT_EQ(wholeNumber(oCase.szText), oCase.value) << oCase.szDesktop << " \"" << oCase.szText << "\"";
    }
}

// Keys typed into a decimal spin box: the point on a decimal-comma desktop is its comma.
TEST(TypedNumbers, SpinBoxTakesThePointAsTheDesktopsDecimalMark)
{
    const struct {
        const char* szDesktop;
        const char* szKeys;
        double dValue;
        const char* szShown;
    } aCases[] = {
        {"nb_NO", "12.5", 12.5, "12,5"},
        {"nb_NO", "12,5", 12.5, "12,5"},
        {"de_DE", "12.5", 12.5, "12,5"},
        {"en_US", "12.5", 12.5, "12.5"},
        {"nb_NO", "-3.25", -3.25, "-3,25"},
    };
    for (const auto& oCase : aCases) {
        const corvtest::DesktopLocale desktop(oCase.szDesktop);
        // A fresh box per case, so its text and value carry nothing over from the previous
        // desktop.
        CDecimalSpinBox oBox;
        oBox.setRange(-1000, 1000);
        oBox.setDecimals(2);
        // The line edit inside the spin box holds the text the keys produce; without it the
        // shown-text check cannot run, so the case stops.
        auto* poEdit = oBox.findChild<QLineEdit*>();
        ASSERT_NE(poEdit, nullptr);
        // Cleared so the typed keys alone make up the text, with nothing left from the box's
        // initial display.
        poEdit->clear();
        // Keys go to the spin box itself, so its own key handling decides how a typed point is
        // shown.
        QTest::keyClicks(&oBox, QLatin1String(oCase.szKeys));
        EXPECT_EQ(poEdit->text(), QLatin1String(oCase.szShown)) << oCase.szDesktop << " " << oCase.szKeys;
        // interpretText makes the box parse its shown text into value(), so the value check reads
        // what was typed.
        oBox.interpretText();
        EXPECT_EQ(oBox.value(), oCase.dValue) << oCase.szDesktop << " " << oCase.szKeys;
    }
}
