#include "PlanningLib.h"

#include "JobPlacement.h"
#include "PlanModel.h"

#include "OrlexProtocol/codec/Color.h"
#include "OrlexQtClient/MessageDispatcher.h"
#include "platform/json_line_log.h"
#include "platform/paths.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSaveFile>

#include <array>
#include <set>

namespace O = ::Tavrin::Dremm::Orlex;
using planning::PlanModel;
using planning::PlanObject;
using planning::PlanPoint;

namespace {

const QString s_strLinesPrefix = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_LINES,ACTION=/planning_");
const QString s_strJobsPrefix = QStringLiteral("PAGE_DESCRIPTOR=PLANNING_JOBS,ACTION=/planning");
const QString s_strJobName = QStringLiteral("JOBNAME=");
const std::string s_strLayer = "Planning";

// Appends one JSON line to the file named by CORV_PLANNING_LOG, when it is set.
void logCall(const QString& strCall, const QJsonObject& arguments)
{
    platform::appendJsonLine("CORV_PLANNING_LOG", strCall, arguments);
}

QJsonArray floatArray(const std::vector<float>& values)
{
    QJsonArray array;
    for (float f : values)
        array.append(static_cast<double>(f));
    return array;
}

O::Color toColor(const QColor& oColor)
{
    return O::makeColor(static_cast<float>(oColor.redF()), static_cast<float>(oColor.greenF()),
                        static_cast<float>(oColor.blueF()), 1.0f);
}

// A job name fit for a file: absolute, no parent references, the plan extension.
bool acceptableJobPath(const QString& strPath)
{
    if (strPath.isEmpty() || strPath.contains(QLatin1Char('\0')))
        return false;
    QString strClean = strPath;
    strClean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (strClean.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    return strClean.endsWith(QStringLiteral(".asciiplan"), Qt::CaseInsensitive)
           || strClean.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
           || strClean.endsWith(QStringLiteral(".geojson"), Qt::CaseInsensitive);
}

// A refusal (or a note) is said in a box that does not wait. A box still open goes with the
// library that raised it.
void refuse(QObject* pLibrary, const QString& strText, QMessageBox::Icon eIcon = QMessageBox::Warning)
{
    if (eIcon == QMessageBox::Warning)
        qWarning().noquote() << "Planning:" << strText;
    else
        qInfo().noquote() << "Planning:" << strText;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* pBox = new QMessageBox(eIcon, QStringLiteral("Planning"), strText, QMessageBox::Ok);
    pBox->setTextFormat(Qt::PlainText);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(pLibrary, &QObject::destroyed, pBox, [pBox] { delete pBox; });
    pBox->open();
}

bool isGeoJsonName(const QString& strPath)
{
    return strPath.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)
           || strPath.endsWith(QStringLiteral(".geojson"), Qt::CaseInsensitive);
}

// A GeoJSON job begins with its object (after a byte-order mark, maybe); a plan text with its header.
bool looksLikeJson(const QByteArray& content)
{
    QByteArray start = content.left(64);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    return start.trimmed().startsWith('{');
}

// The largest job file read.
constexpr qint64 kMaxJobBytes = 16 * 1024 * 1024;

// A file of the installation's data folder ("C:\ProgramData\Tavrin Nautic\tqel\" and the name).
QString dataFolderFile(const QString& strName)
{
    return qEnvironmentVariable("ProgramData", QStringLiteral("C:\\ProgramData")) + QStringLiteral("\\Tavrin Nautic\\tqel\\")
           + strName;
}

// A plan from a job file's bytes, text or GeoJSON; nothing, with the error, when it cannot be read.
std::optional<PlanModel> readJob(const QByteArray& content, QString* pError, PlanModel::GeoJsonNotes* pNotes = nullptr)
{
    return looksLikeJson(content) ? PlanModel::fromGeoJson(content, pError, pNotes) : PlanModel::fromText(content, pError);
}

// The fields of a refused parallels order whose values mend it: none for a line that turns back on
// itself, the counts when the plan has no room for the lines, else the distance of each side whose
// parallels cannot be drawn.
QStringList parallelsFaults(const PlanModel& model, const planning::ParallelsOrder& order)
{
    // No value mends a line that turns back on itself.
    const std::vector<int> lines = model.selected(false);
    if (lines.size() == 1 && planning::turnBackPoint(model.find(lines.front())->points))
        return {};
    const int nFree = plan_ids::kLastNumber - plan_ids::kFirstNumber + 1 - static_cast<int>(model.objects().size());
    QStringList lstFields;
    if (order.nStbd + order.nPort > nFree) {
        if (order.nStbd > 0)
            lstFields << QStringLiteral("__no_parallels_starboard__");
        if (order.nPort > 0)
            lstFields << QStringLiteral("__no_parallels_port__");
        return lstFields;
    }
    for (const bool bStbd : {true, false}) {
        if ((bStbd ? order.nStbd : order.nPort) == 0)
            continue;
        PlanModel trial = model;
        QString strError;
        trial.makeParallels(order.dStbd, order.dPort, bStbd ? order.nStbd : 0, bStbd ? 0 : order.nPort, false, &strError);
        if (!strError.isEmpty())
            lstFields << (bStbd ? QStringLiteral("__parallels_meters_starboard__") : QStringLiteral("__parallels_meters_port__"));
    }
    return lstFields;
}

// The field of a refused fill whose value mends it: the spacing the fill took, unless the selected
// line gives the lines no direction.
QStringList fillFaults(const PlanModel& model, const std::map<QString, QString>& parameters)
{
    const std::vector<int> lines = model.selected(false);
    if (lines.size() == 1) {
        const std::vector<PlanPoint>& points = model.find(lines.front())->points;
        if (!points.empty() && points.front().east == points.back().east && points.front().north == points.back().north)
            return {};
    }
    const auto itStbd = parameters.find(QStringLiteral("__fill_polygon_meters_starboard__"));
    return {itStbd == parameters.end() || itStbd->second.isEmpty() ? QStringLiteral("__fill_polygon_meters_port__")
                                                                    : QStringLiteral("__fill_polygon_meters_starboard__")};
}

// Windows-style "C:\dir\file" as given by the program becomes a local path on this platform.
QString localPath(const QString& strPath)
{
    return platform::toNativePath(strPath);
}

} // namespace

struct CPlanningLib::Impl
{
    PlanModel model;
    std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher;
    // By colour index: 0 selected objects, 1 lines, 2 polygons, 3 the active line, 4 and 5 a line's
    // first and last vertex, 6 and 7 those of the active line.
    std::array<QColor, 8> colors{QColor(Qt::red),   QColor(Qt::magenta), QColor(Qt::cyan),  QColor(Qt::green),
                                 QColor(Qt::white), QColor(Qt::white),   QColor(Qt::white), QColor(Qt::white)};
    // Viewer ids drawn for each plan number.
    std::map<int, std::vector<std::uint64_t>> drawn;
    QString strLastJob;
    QString strProjectionPath;
    // The working plan when it could neither be read nor set aside at the start: not saved over.
    QString strHeldWorkingPlan;
    // The projection the plan's numbers are in (a PROJ text in metres); empty when not known.
    QString strPlanProjection;

    // The target line of the projection file the program named, else of the installation's
    // projection file, which the view starts with; empty when it is unknown.
    QString projectionText() const
    {
        const QString strPath = !strProjectionPath.isEmpty() ? strProjectionPath : dataFolderFile(QStringLiteral("qel_projv6.txt"));
        QFile file(localPath(strPath));
        if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
            return QString();
        const QList<QByteArray> lines = file.readAll().split('\n');
        return lines.size() > 2 ? QString::fromUtf8(lines[2].trimmed()) : QString();
    }

    // The projection now in use for plan numbers (metres); empty when it is unknown.
    QString projectionInUse() const { return planning::projectionInMetres(projectionText()); }
    // The projection the plan's numbers are in; the one in use while it is not known.
    QString planProjection() const { return strPlanProjection.isEmpty() ? projectionInUse() : strPlanProjection; }

    static QString workingPlanPath()
    {
        return QDir::cleanPath(localPath(dataFolderFile(QStringLiteral("plans\\_current.asciiplan"))));
    }

    // A name of its own for a working plan set aside, beside it.
    static QString asideName(const QString& strPath, const QString& strWhy)
    {
        const QString strStamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString strAside = QFileInfo(strPath).dir().filePath(QStringLiteral("_current-%1-%2.asciiplan").arg(strWhy, strStamp));
        for (int n = 2; QFileInfo::exists(strAside); ++n)
            strAside = QFileInfo(strPath).dir().filePath(QStringLiteral("_current-%1-%2-%3.asciiplan").arg(strWhy, strStamp).arg(n));
        return strAside;
    }

    // A job that cannot be used or written is left to a program that listens for refusals (the
    // station's "_remote" plan and the operator's jobs alike); else a job the operator chose is
    // said in a box, and the plans the program keeps by itself ("_default", "_current") only in
    // the log.
    static void refuseJob(CPlanningLib* pLibrary, const QString& strPath, const QString& strText)
    {
        if (pLibrary->isSignalConnected(QMetaMethod::fromSignal(&CPlanningLib::sigRefused))) {
            qWarning().noquote() << "Planning:" << strText;
            emit pLibrary->sigRefused(strText, {});
            return;
        }
        const QString strName = QFileInfo(QString(strPath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        if (strName.startsWith(QLatin1Char('_')) && strName.endsWith(QLatin1String(".asciiplan")))
            qWarning().noquote() << "Planning:" << strText;
        else
            refuse(pLibrary, strText);
    }

    // The working plan in the projection now in use: drawn in another, it is converted and saved
    // again, with a word; when it cannot be, it is set aside, with a word, and planning goes on
    // with an empty plan. Never left at its numbers in another projection unsaid. A plan whose
    // projection is not known (saved before it was kept) is taken as it stands, as it always was,
    // until it is saved in the projection then in use.
    void placeWorkingPlan(CPlanningLib* pLibrary)
    {
        const QString strInUse = projectionInUse();
        const QString strWas = strPlanProjection;
        if (strInUse.isEmpty() || strWas.isEmpty() || strWas == strInUse)
            return;
        strPlanProjection = strInUse;
        if (model.objects().empty())
            return;
        PlanModel placed = model;
        QString strError;
        QString strNote;
        const bool bPlaced = planning::placeInPlanProjection(placed, strWas, strInUse, &strError, &strNote);
        if (bPlaced && strNote.isEmpty())
            return; // the same projection in other words
        const QString strPath = workingPlanPath();
        if (bPlaced) {
            model = std::move(placed);
            redrawAll();
            if (strHeldWorkingPlan.isEmpty())
                saveWorkingPlan(pLibrary, strPath);
            refuse(pLibrary,
                   QStringLiteral("The working plan was drawn in %1; the projection in use is now %2. Its lines and polygons were "
                                  "converted to it and lie where they were planned.")
                       .arg(strWas, strInUse),
                   QMessageBox::Information);
            return;
        }
        const QString strAside = asideName(strPath, QStringLiteral("unplaced"));
        QSaveFile aside(strAside);
        const bool bKept = aside.open(QIODevice::WriteOnly) && aside.write(model.toText()) >= 0 && aside.commit();
        if (bKept)
            planning::writePlanProjection(strAside, strWas);
        model.clear();
        redrawAll();
        refuse(pLibrary, QStringLiteral("The working plan was drawn in %1 and cannot be placed in the projection in use now (%2). "
                                        "%3 Planning goes on with an empty plan.")
                             .arg(strWas, strError,
                                  bKept ? QStringLiteral("It is kept as %1.").arg(strAside)
                                        : QStringLiteral("It could not be kept (%1).").arg(aside.errorString())));
    }

    // The plan written as the working plan, with its projection beside it.
    bool saveWorkingPlan(CPlanningLib* pLibrary, const QString& strPath)
    {
        QSaveFile file(strPath);
        QDir().mkpath(QFileInfo(strPath).absolutePath());
        if (!file.open(QIODevice::WriteOnly) || file.write(model.toText()) < 0 || !file.commit()) {
            refuseJob(pLibrary, strPath, QStringLiteral("Cannot write %1: %2").arg(strPath, file.errorString()));
            return false;
        }
        if (strPlanProjection.isEmpty())
            strPlanProjection = projectionInUse();
        if (!planning::writePlanProjection(strPath, strPlanProjection))
            qWarning().noquote() << "Planning: the working plan's projection not written beside" << strPath;
        return true;
    }

    // The plan the program keeps as it is edited ("_current.asciiplan"): a planning library opens
    // it again at its start, with its projection. One that cannot be read is set aside under a
    // name of its own and said, never saved over unsaid.
    void openWorkingPlan(CPlanningLib* pLibrary)
    {
        const QString strPath = workingPlanPath();
        // A plan begun empty is drawn in the projection in use.
        strPlanProjection = projectionInUse();
        if (!QFileInfo::exists(strPath))
            return;
        QFile file(strPath);
        QString strError;
        std::optional<PlanModel> loaded;
        if (!file.open(QIODevice::ReadOnly))
            strError = file.errorString();
        else if (file.size() > kMaxJobBytes)
            strError = QStringLiteral("too large");
        else
            loaded = readJob(file.readAll(), &strError);
        file.close();
        if (loaded) {
            model = std::move(*loaded);
            strPlanProjection = model.objects().empty() ? strPlanProjection : planning::readPlanProjection(strPath);
            return;
        }
        const QString strAside = asideName(strPath, QStringLiteral("unread"));
        if (QFile::rename(strPath, strAside)) {
            refuse(pLibrary, QStringLiteral("The working plan %1 cannot be read (%2). It is kept as %3; planning starts with an "
                                            "empty plan.")
                                 .arg(strPath, strError, strAside));
            return;
        }
        strHeldWorkingPlan = strPath;
        refuse(pLibrary, QStringLiteral("The working plan %1 cannot be read (%2) nor be set aside. Planning starts with an empty "
                                        "plan and does not save over that file until the program starts again.")
                             .arg(strPath, strError));
    }

    template <typename T>
    void send(const T& message)
    {
        if (pDispatcher)
            pDispatcher->sendMessage(message);
    }

    void erase(int nNumber)
    {
        const auto it = drawn.find(nNumber);
        if (it == drawn.end())
            return;
        for (std::uint64_t nId : it->second) {
            O::DestroyObjectMessage destroy;
            destroy.Id = nId;
            send(destroy);
        }
        drawn.erase(it);
    }

    QColor colorOf(int nNumber, const PlanObject& object) const
    {
        if (object.selected)
            return colors[0];
        if (nNumber == model.activeLine())
            return colors[3];
        return object.polygon ? colors[2] : colors[1];
    }

    // A vertex marker: the first and the last vertex have colours of their own.
    QColor markerColorOf(int nNumber, const PlanObject& object, std::size_t nIndex) const
    {
        const bool bEnd = nIndex == 0 || nIndex + 1 == object.points.size();
        if (object.selected || !bEnd)
            return colorOf(nNumber, object);
        const std::size_t nBase = nNumber == model.activeLine() ? 6 : 4;
        return colors[nIndex == 0 ? nBase : nBase + 1];
    }

    void draw(int nNumber)
    {
        erase(nNumber);
        const PlanObject* pObject = model.find(nNumber);
        if (!pObject)
            return;
        std::vector<std::uint64_t>& ids = drawn[nNumber];
        O::CreateLineMessage line;
        line.Id = static_cast<std::uint64_t>(nNumber);
        line.Layer.set(s_strLayer);
        line.MaterialData.Material.DiffuseColor = toColor(colorOf(nNumber, *pObject));
        line.MaterialData.Material.LineWidth.set(2.0f);
        // One strip per ring; a polygon's rings (the outer one, then its holes) are closed.
        std::int32_t nIndex = 0;
        auto addStrip = [&](const std::vector<PlanPoint>& points) {
            const std::int32_t nFirst = nIndex;
            for (const PlanPoint& p : points) {
                line.LineData.Positions.push_back(static_cast<float>(p.east));
                line.LineData.Positions.push_back(static_cast<float>(p.north));
                line.LineData.Positions.push_back(0.0f);
                line.LineData.Indices.push_back(nIndex++);
            }
            if (pObject->polygon)
                line.LineData.Indices.push_back(nFirst);
            line.LineData.Indices.push_back(-1);
        };
        addStrip(pObject->points);
        for (const std::vector<PlanPoint>& hole : pObject->holes)
            addStrip(hole);
        send(line);
        ids.push_back(line.Id);
        if (pObject->polygon)
            return;
        // Vertex markers: first, inner (index i: 400000 + 1000 number + i - 1), last.
        const std::size_t nCount = pObject->points.size();
        for (std::size_t i = 0; i < nCount; ++i) {
            std::uint64_t nId = 0;
            if (i == 0)
                nId = plan_ids::kFirstVertexBase + static_cast<std::uint64_t>(nNumber);
            else if (i + 1 == nCount)
                nId = plan_ids::kLastVertexBase + static_cast<std::uint64_t>(nNumber);
            else
                nId = plan_ids::kInnerVertexBase + 1000u * static_cast<std::uint64_t>(nNumber) + (i - 1);
            O::CreateCubeMessage marker;
            marker.Id = nId;
            marker.Layer.set(s_strLayer);
            marker.PositionData.X = pObject->points[i].east;
            marker.PositionData.Y = pObject->points[i].north;
            marker.PositionData.Z = 0;
            marker.Size = 2.0f;
            marker.MaterialData.Material.DiffuseColor = toColor(markerColorOf(nNumber, *pObject, i));
            send(marker);
            ids.push_back(nId);
        }
    }

    void redraw(const std::vector<int>& numbers)
    {
        for (int n : numbers)
            draw(n);
    }

    void redrawAll()
    {
        std::set<int> numbers;
        for (const auto& entry : drawn)
            numbers.insert(entry.first);
        for (const auto& entry : model.objects())
            numbers.insert(entry.first);
        for (int n : numbers)
            draw(n);
    }
};

CPlanningLib::CPlanningLib(QObject* pParent) : QObject(pParent), m_pImpl(std::make_unique<Impl>())
{
    logCall(QStringLiteral("construct"), {});
    m_pImpl->openWorkingPlan(this);
    m_pImpl->placeWorkingPlan(this);
    m_nActiveLine = m_pImpl->model.activeLine();
    m_nActiveLineHeading = m_pImpl->model.heading(m_nActiveLine);
    // The program hears of the line still active once it listens (it connects after construction).
    if (m_nActiveLine > 0)
        QMetaObject::invokeMethod(
            this, [this] { emit sigNotifyGUI(QStringLiteral("ACTIVATE:%1").arg(m_nActiveLine)); }, Qt::QueuedConnection);
}

CPlanningLib::~CPlanningLib() = default;

void CPlanningLib::openSockets(int nMode)
{
    logCall(QStringLiteral("openSockets"), {{QStringLiteral("mode"), nMode}});
}

void CPlanningLib::setDispatcher(std::shared_ptr<Dremm::Orlex::QtClient::MessageDispatcher> pDispatcher)
{
    logCall(QStringLiteral("setDispatcher"), {{QStringLiteral("set"), pDispatcher != nullptr}});
    // A new connection is a new view: what was drawn went with the old one, the plan is drawn anew.
    if (pDispatcher != m_pImpl->pDispatcher)
        m_pImpl->drawn.clear();
    m_pImpl->pDispatcher = std::move(pDispatcher);
    m_pImpl->redrawAll();
}

int CPlanningLib::isPlanObject(std::uint64_t nId) const
{
    if (nId < static_cast<std::uint64_t>(plan_ids::kFirstNumber) || nId > static_cast<std::uint64_t>(plan_ids::kLastNumber))
        return -1;
    const PlanObject* pObject = m_pImpl->model.find(static_cast<int>(nId));
    if (!pObject)
        return -1;
    return pObject->polygon ? 5 : 0;
}

void CPlanningLib::selectPlanObject(std::uint64_t nId)
{
    logCall(QStringLiteral("selectPlanObject"), {{QStringLiteral("id"), QString::number(nId)}});
    if (isPlanObject(nId) < 0)
        return;
    PlanObject* pObject = m_pImpl->model.find(static_cast<int>(nId));
    pObject->selected = !pObject->selected;
    m_pImpl->draw(static_cast<int>(nId));
}

bool CPlanningLib::isSelected(std::uint64_t nId) const
{
    if (isPlanObject(nId) < 0)
        return false;
    return m_pImpl->model.find(static_cast<int>(nId))->selected;
}

int CPlanningLib::getNumSelected(int nKind) const
{
    return static_cast<int>(m_pImpl->model.selected(nKind != 1).size());
}

void CPlanningLib::resetSelections()
{
    logCall(QStringLiteral("resetSelections"), {});
    std::vector<int> changed;
    for (const auto& entry : m_pImpl->model.objects())
        if (entry.second.selected)
            changed.push_back(entry.first);
    for (int n : changed)
        m_pImpl->model.find(n)->selected = false;
    m_pImpl->redraw(changed);
}

bool CPlanningLib::getPoints(std::uint64_t nId, std::vector<float>& points, QString& strRuntime) const
{
    points.clear();
    strRuntime.clear();
    if (isPlanObject(nId) < 0)
        return false;
    const PlanObject* pObject = m_pImpl->model.find(static_cast<int>(nId));
    for (const PlanPoint& p : pObject->points) {
        points.push_back(static_cast<float>(p.east));
        points.push_back(static_cast<float>(p.north));
    }
    strRuntime = pObject->runtime;
    return true;
}

namespace {

std::vector<PlanPoint> fromTriples(const std::vector<float>& values)
{
    std::vector<PlanPoint> points;
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        points.push_back({values[i], values[i + 1]});
    return points;
}

} // namespace

void CPlanningLib::newDremmLine(std::vector<float> points, std::uint64_t nId)
{
    logCall(QStringLiteral("newDremmLine"), {{QStringLiteral("id"), QString::number(nId)}, {QStringLiteral("points"), floatArray(points)}});
    PlanObject line;
    line.points = fromTriples(points);
    const int nWanted = nId <= static_cast<std::uint64_t>(plan_ids::kLastNumber) ? static_cast<int>(nId) : 0;
    const int nNumber = m_pImpl->model.add(line, nWanted);
    if (nNumber == 0) {
        qWarning() << "Planning: line refused (plan full or bad points)";
        return;
    }
    m_pImpl->draw(nNumber);
}

void CPlanningLib::newDremmPolygon(std::vector<float> points, std::uint64_t nId)
{
    logCall(QStringLiteral("newDremmPolygon"), {{QStringLiteral("id"), QString::number(nId)}, {QStringLiteral("points"), floatArray(points)}});
    PlanObject polygon;
    polygon.polygon = true;
    polygon.points = fromTriples(points);
    const int nWanted = nId <= static_cast<std::uint64_t>(plan_ids::kLastNumber) ? static_cast<int>(nId) : 0;
    const int nNumber = m_pImpl->model.add(polygon, nWanted);
    if (nNumber == 0) {
        qWarning() << "Planning: polygon refused (plan full or bad points)";
        return;
    }
    m_pImpl->draw(nNumber);
}

void CPlanningLib::setColor(int nIndex, const QColor& oColor)
{
    logCall(QStringLiteral("setColor"), {{QStringLiteral("index"), nIndex}, {QStringLiteral("color"), oColor.name()}});
    if (nIndex < 0 || nIndex >= static_cast<int>(m_pImpl->colors.size()))
        return;
    m_pImpl->colors[static_cast<std::size_t>(nIndex)] = oColor;
    m_pImpl->redrawAll();
}

void CPlanningLib::Planning_request(const QString& strRequest)
{
    logCall(QStringLiteral("Planning_request"), {{QStringLiteral("text"), strRequest}});
    PlanModel& model = m_pImpl->model;

    if (strRequest.startsWith(QLatin1String("$NEW_PROJECTION_PATH="))) {
        m_pImpl->strProjectionPath = strRequest.mid(21).trimmed();
        // The plan follows the projection now in use.
        m_pImpl->placeWorkingPlan(this);
        m_nActiveLine = model.activeLine();
        m_nActiveLineHeading = model.heading(m_nActiveLine);
        return;
    }
    if (strRequest.startsWith(s_strJobsPrefix)) {
        const QString strAction = strRequest.mid(s_strJobsPrefix.size());
        const int nName = strAction.indexOf(s_strJobName);
        const QString strName = nName < 0 ? QString() : strAction.mid(nName + s_strJobName.size()).trimmed();
        if (strAction.startsWith(QLatin1String("___clearJob__"))) {
            model.clear();
            m_pImpl->strPlanProjection = m_pImpl->projectionInUse();
            m_pImpl->redrawAll();
            m_nActiveLine = -1;
            m_nActiveLineHeading = -1;
            return;
        }
        if (!strAction.startsWith(QLatin1String("__openjob__")) && !strAction.startsWith(QLatin1String("___saveas__")))
            return;
        if (!acceptableJobPath(strName)) {
            Impl::refuseJob(this, strName, QStringLiteral("Job name refused: %1\nA job file ends in .asciiplan, .json or .geojson.").arg(strName));
            return;
        }
        const QString strPath = localPath(strName);
        if (strAction.startsWith(QLatin1String("___saveas__"))) {
            if (!m_pImpl->strHeldWorkingPlan.isEmpty() && QDir::cleanPath(strPath) == m_pImpl->strHeldWorkingPlan) {
                qWarning().noquote() << "Planning: the unread working plan is not saved over:" << strPath;
                return;
            }
            if (QDir::cleanPath(strPath) == Impl::workingPlanPath()) {
                if (m_pImpl->saveWorkingPlan(this, strPath))
                    m_pImpl->strLastJob = strPath;
                return;
            }
            QDir().mkpath(QFileInfo(strPath).absolutePath());
            QSaveFile file(strPath);
            const QByteArray content = isGeoJsonName(strPath) ? model.toGeoJson(m_pImpl->projectionText()) : model.toText();
            if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0 || !file.commit()) {
                Impl::refuseJob(this, strName, QStringLiteral("Cannot write %1: %2").arg(strPath, file.errorString()));
                return;
            }
            // Plan text has no place for its projection: it is kept beside the job, as the working
            // plan's is (a GeoJSON job names its own).
            if (!isGeoJsonName(strPath) && !planning::writePlanProjection(strPath, m_pImpl->planProjection()))
                qWarning().noquote() << "Planning: the job's projection not written beside" << strPath;
            m_pImpl->strLastJob = strPath;
            return;
        }
        QFile file(strPath);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJobBytes) {
            Impl::refuseJob(this, strName, QStringLiteral("Cannot read %1: %2").arg(strPath, file.isOpen() ? QStringLiteral("too large") : file.errorString()));
            return;
        }
        QString strError;
        PlanModel::GeoJsonNotes notes;
        const QByteArray content = file.readAll();
        std::optional<PlanModel> loaded = readJob(content, &strError, &notes);
        // A job's numbers in another projection are converted, or the job is refused: a GeoJSON
        // job names its projection, a plan text has it beside it. A plan text without one is taken
        // as it stands, as is one opened while the projection in use is not known.
        QString strConverted;
        const QString strBeside = looksLikeJson(content) ? QString() : planning::readPlanProjection(strPath);
        const bool bPlace = looksLikeJson(content) || (!strBeside.isEmpty() && !m_pImpl->projectionInUse().isEmpty());
        if (loaded && bPlace
            && !planning::placeInPlanProjection(*loaded, looksLikeJson(content) ? notes.crs : strBeside, m_pImpl->projectionText(),
                                                &strError, &strConverted))
            loaded.reset();
        if (!loaded) {
            Impl::refuseJob(this, strName, QStringLiteral("Job %1 refused: %2").arg(strPath, strError));
            return;
        }
        // A save writes the form the job's name gives: a file of the other form would not come back.
        QString strOtherForm;
        if (looksLikeJson(content) != isGeoJsonName(strPath))
            strOtherForm = looksLikeJson(content) ? QStringLiteral("It is GeoJSON, which a save under its name writes as plan text.")
                                                  : QStringLiteral("It is plan text, which a save under its name writes as GeoJSON.");
        QStringList lstSaid;
        if (!strConverted.isEmpty() || !notes.readWhole() || !strOtherForm.isEmpty()) {
            lstSaid << QStringLiteral("Job %1 opened.").arg(strPath);
            if (!strOtherForm.isEmpty())
                lstSaid << strOtherForm;
            if (!strConverted.isEmpty())
                lstSaid << QStringLiteral("It is in another projection: ") + strConverted;
            if (!notes.partsTaken.isEmpty())
                lstSaid << QStringLiteral("Multi geometries (a plan holds each part as a line or polygon of its own):\n")
                               + notes.partsTaken.join(QLatin1Char('\n'));
            if (!notes.leftOut.isEmpty())
                lstSaid << QStringLiteral("Left out (a plan holds lines and polygons):\n") + notes.leftOut.join(QLatin1Char('\n'));
        }
        model = std::move(*loaded);
        m_pImpl->strPlanProjection = m_pImpl->projectionInUse();
        m_pImpl->redrawAll();
        m_nActiveLine = model.activeLine();
        m_nActiveLineHeading = model.heading(m_nActiveLine);
        m_pImpl->strLastJob = strPath;
        if (lstSaid.isEmpty())
            return;
        if (isSignalConnected(QMetaMethod::fromSignal(&CPlanningLib::sigJobAltered))) {
            qInfo().noquote() << "Planning:" << lstSaid.join(QLatin1Char('\n'));
            emit sigJobAltered(lstSaid.join(QLatin1Char('\n')));
        } else {
            refuse(this, lstSaid.join(QLatin1Char('\n')), QMessageBox::Information);
        }
        return;
    }
    if (!strRequest.startsWith(s_strLinesPrefix))
        return;

    // A refusal is left to a program that listens for it (to say it where the values were typed).
    auto refuseRequest = [this](const QString& strError, const QStringList& lstFields) {
        if (!isSignalConnected(QMetaMethod::fromSignal(&CPlanningLib::sigRefused))) {
            refuse(this, strError);
            return;
        }
        qWarning().noquote() << "Planning:" << strError;
        emit sigRefused(strError, lstFields);
    };
    const QString strCommand = strRequest.mid(s_strLinesPrefix.size());
    const int nComma = strCommand.indexOf(QLatin1Char(','));
    const QString strWord = nComma < 0 ? strCommand : strCommand.left(nComma);
    const QString strRest = nComma < 0 ? QString() : strCommand.mid(nComma + 1);
    std::vector<int> changed;
    if (strWord == QLatin1String("__reverseLine__")) {
        changed = model.reverseSelected();
    } else if (strWord == QLatin1String("__extendLine__")) {
        changed = model.connectSelected();
    } else if (strWord == QLatin1String("__deleteSelection__")) {
        changed = model.deleteSelected();
    } else if (strWord == QLatin1String("__keepInside__") || strWord == QLatin1String("__keepOutside__")) {
        QString strError;
        changed = model.keepLines(strWord == QLatin1String("__keepInside__"), &strError);
        if (!strError.isEmpty())
            refuse(this, strError);
    } else if (strWord == QLatin1String("__selectCrossings__")) {
        QString strError;
        changed = model.selectCrossings(&strError);
        if (!strError.isEmpty())
            refuse(this, strError);
    } else if (strWord == QLatin1String("__resetSelection__")) {
        resetSelections();
    } else if (strWord == QLatin1String("__activateLine__")) {
        const std::vector<int> lines = model.selected(false);
        if (lines.size() != 1) {
            qWarning() << "Planning: activate needs one selected line";
            return;
        }
        const int nPrevious = model.activeLine();
        model.activate(lines.front());
        m_nActiveLine = lines.front();
        m_nActiveLineHeading = model.heading(m_nActiveLine);
        m_pImpl->redraw({nPrevious, m_nActiveLine});
        emit sigNotifyGUI(QStringLiteral("ACTIVATE:%1").arg(m_nActiveLine));
    } else if (strWord == QLatin1String("__deactivateLine__")) {
        const int nPrevious = model.activeLine();
        model.deactivate();
        m_nActiveLine = -1;
        m_nActiveLineHeading = -1;
        m_pImpl->redraw({nPrevious});
    } else if (strWord == QLatin1String("__editpoly__")) {
        // "x_rowN=<north>&y_rowN=<east>&...", then ",RT:<text>".
        const int nRuntime = strRest.indexOf(QLatin1String(",RT:"));
        const QString strRows = nRuntime < 0 ? strRest : strRest.left(nRuntime);
        const QString strRuntime = nRuntime < 0 ? QString() : strRest.mid(nRuntime + 4);
        const std::map<QString, QString> rows = planning::requestParameters(strRows);
        std::vector<PlanPoint> points;
        for (int j = 1; j <= plan_ids::kMaxVertices; ++j) {
            const auto itX = rows.find(QStringLiteral("x_row%1").arg(j));
            const auto itY = rows.find(QStringLiteral("y_row%1").arg(j));
            if (itX == rows.end() || itY == rows.end())
                break;
            bool bNorth = false;
            bool bEast = false;
            const PlanPoint p{itY->second.toDouble(&bEast), itX->second.toDouble(&bNorth)};
            if (!bNorth || !bEast) {
                qWarning() << "Planning: edited point is not a number";
                return;
            }
            points.push_back(p);
        }
        int nNumber = 0;
        if (model.editSelected(points, strRuntime, nNumber))
            changed.push_back(nNumber);
        else
            qWarning() << "Planning: edit refused";
    } else if (strWord == QLatin1String("__makeParallels__")) {
        QString strError;
        QStringList lstFields;
        if (const std::optional<planning::ParallelsOrder> parallels =
                planning::parallelsRequest(planning::requestParameters(strRest), &strError)) {
            changed = model.makeParallels(parallels->dStbd, parallels->dPort, parallels->nStbd, parallels->nPort, parallels->bReverse, &strError);
            if (!strError.isEmpty())
                lstFields = parallelsFaults(model, *parallels);
        }
        if (!strError.isEmpty())
            refuseRequest(strError, lstFields);
    } else if (strWord == QLatin1String("__createFilledPolygon__")) {
        const std::map<QString, QString> p = planning::requestParameters(strRest);
        const auto itReverse = p.find(QStringLiteral("__reverse__"));
        QString strError;
        if (const std::optional<double> dSpacing = planning::fillRequest(p, &strError))
            changed = model.fillPolygon(*dSpacing, itReverse != p.end() && itReverse->second.toInt() != 0, &strError);
        if (!strError.isEmpty())
            refuseRequest(strError, fillFaults(model, p));
    }
    if (model.activeLine() != m_nActiveLine) {
        m_nActiveLine = model.activeLine();
        m_nActiveLineHeading = model.heading(m_nActiveLine);
    }
    m_pImpl->redraw(changed);
}

void CPlanningLib::newLineArrived(const QString& strText)
{
    logCall(QStringLiteral("newLineArrived"), {{QStringLiteral("text"), strText}});
    PlanObject line;
    line.points = planning::parseTvgplPoints(strText);
    if (const int n = m_pImpl->model.add(line))
        m_pImpl->draw(n);
    else
        qWarning() << "Planning: new line refused";
}

void CPlanningLib::newPolygonArrived(const QString& strText)
{
    logCall(QStringLiteral("newPolygonArrived"), {{QStringLiteral("text"), strText}});
    PlanObject polygon;
    polygon.polygon = true;
    polygon.points = planning::parseTvgplPoints(strText);
    if (const int n = m_pImpl->model.add(polygon))
        m_pImpl->draw(n);
    else
        qWarning() << "Planning: new polygon refused";
}

void CPlanningLib::exportPlan()
{
    logCall(QStringLiteral("exportPlan"), {});
    if (m_pImpl->strLastJob.isEmpty())
        return;
    QSaveFile file(m_pImpl->strLastJob + QStringLiteral(".export"));
    if (!file.open(QIODevice::WriteOnly) || file.write(m_pImpl->model.toText()) < 0 || !file.commit())
        qWarning().noquote() << "Planning: cannot export to" << file.fileName();
}
