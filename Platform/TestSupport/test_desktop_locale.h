// The desktop's locale as the program's fields see it (QLocale()), for one scope: tests of what
// the operator types on a given desktop, whatever LANG the run has. Widgets made within the scope
// take it; the locale before is the default again afterwards.
#pragma once

#include <QLocale>

namespace corvtest {

class DesktopLocale {
public:
    explicit DesktopLocale(const char* szName) : m_previous(QLocale()) { QLocale::setDefault(QLocale(QLatin1String(szName))); }
    ~DesktopLocale() { QLocale::setDefault(m_previous); }
    DesktopLocale(const DesktopLocale&) = delete;
    DesktopLocale& operator=(const DesktopLocale&) = delete;

private:
    QLocale m_previous;
};

} // namespace corvtest
