// Test entry point: GoogleTest, with the Qt application object the test kind needs.
#include <gtest/gtest.h>

#include <QDir>

#include "test_scratch.h"

#include <clocale>

#if defined(CORV_TEST_QT_GUI)
#include <QApplication>
#elif defined(CORV_TEST_QT_CORE)
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    corvtest::prepareScratch();
#if defined(CORV_TEST_QT_GUI)
    QApplication app(argc, argv);
#elif defined(CORV_TEST_QT_CORE)
    QCoreApplication app(argc, argv);
#endif
    // As the program and its companions do once their application object is made: the C
    // library's numbers keep the point whatever LANG and LC_* say.
    std::setlocale(LC_NUMERIC, "C");
    const int nResult = RUN_ALL_TESTS();
    // A run that skipped a test and failed none says so to ctest, which lists it as skipped.
    if (nResult == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0)
        return CORV_TEST_SKIPPED_CODE;
    return nResult;
}
