/*
 * Holds the single process-wide link set, created on first use.
 */
#include "OrlexViewer/ControllerLinks.h"

CControllerLinks& CControllerLinks::current()
{
    static CControllerLinks s_oLinks;
    return s_oLinks;
}
