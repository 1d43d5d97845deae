// The entries of the controller's context menus, worked out apart from showing them.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace orlex_menus {

// An entry and what it does; a separator has an empty text.
struct MenuEntry
{
    QString text;
    int action = 0;
    bool operator==(const MenuEntry& other) const { return text == other.text && action == other.action; }
};

// The planning menu by the class under the pointer (0 line, 5 polygon, -1 none), the library's
// selected-line count and the controller's line and polygon counts. Actions are planning-menu
// numbers.
std::vector<MenuEntry> planningEntries(int nClass, int nNumSelected, int nLineCount, int nPolygonCount, bool bPlanMode);

enum CalibAction { NewCorridor = 1, SelectLines, Calibrate };
std::vector<MenuEntry> calibEntries(int nDisplayMode);

enum GeneralAction { TogglePinging = 1, ToggleLogging, NewLine, MoveToVessel, ToggleFollow };
// Empty in display mode 3.
std::vector<MenuEntry> generalEntries(int nDisplayMode);

enum UserObjectAction { EditObject = 1, DeleteObject, OpenMedia, NewPoint, NewLineObject, NewPolygon, NewMarker,
                        EditNext, DeleteNext };
std::vector<MenuEntry> userObjectEntries(bool bOnObject);

// The plan number a picked viewer id names: the id itself, or the line a vertex marker belongs to.
inline std::uint64_t pickedPlanNumber(std::uint64_t nId)
{
    if (nId > 500000)
        return nId - 500000;
    if (nId > 400000)
        return (nId - 400000) / 1000;
    if (nId > 200000)
        return nId - 200000;
    if (nId > 100000)
        return nId - 100000;
    return nId;
}

// The plan-object class of a picked viewer id: 0 plan line, 5 plan polygon, 2 a vertex marker of
// a plan line, -1 none. nLineClass gives the library's class of a plan number.
template <typename F>
int pickedPlanClass(std::uint64_t nId, F nLineClass)
{
    const std::uint64_t n = pickedPlanNumber(nId);
    const int nClass = nLineClass(n);
    // A vertex marker belongs to a plan line; anything else around it is no plan object.
    if (n != nId)
        return nClass == 0 ? 2 : -1;
    return nClass;
}

} // namespace orlex_menus
