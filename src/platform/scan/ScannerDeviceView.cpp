/*
 * Shows one scanner's options as controls, keeps the user's choices and turns them into scan
 * requests. Attaching a device opens its session; when that is reported open, the controls are
 * filled from the options the device read, merged with stored choices. From then on user changes
 * are stored as they happen, and the scan button gathers the controls into settings. Device
 * signals drive the status text, the locking of the controls and the calls to the delegate. While
 * the controls are being filled, a flag keeps those changes from being stored as the user's own.
 */
#include "platform/scan/ScannerDeviceView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/core/LocalizedString.h"
#include "platform/core/UserDefaults.h"
#include "platform/scan/ScanError.h"
#include "platform/scan/ScannerDeviceViewDelegate.h"

namespace platform {
namespace {

// Keys of the choices that outlast the run. The page size is stored as its PageSize number and the
// custom size as 0 or 1.
constexpr const char* kResolutionKey = "IK_ScanResolution";
constexpr const char* kDepthKey = "IK_ScanBitDepth";
constexpr const char* kDocumentTypeKey = "IK_ScannerDocumentType";
constexpr const char* kCustomSizeKey = "IK_UseCustomScanSize";

// Kept for the run, not stored: a feeder or colour choice should not
// surprise the next session.
struct RunSettings {
    // Empty until something has been stored in this run; fillControls then takes the device's
    // current value. The same holds for mode.
    QString source;
    QString mode;
    bool duplex = false;
};
// One instance serves all views of the process, so a second scanner view starts with the choices
// made in the first.
RunSettings& runSettings() {
    static RunSettings settings;
    return settings;
}

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// QComboBox has no call for disabling a single row, so this goes through QStandardItemModel, its
// default model. With another kind of model the row is left as it is.
void setItemEnabled(QComboBox* combo, int row, bool enabled) {
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (model == nullptr) return;
    if (QStandardItem* item = model->item(row)) item->setEnabled(enabled);
}

}  // namespace

ScannerDeviceView::ScannerDeviceView(QWidget* parent) : QWidget(parent) { buildControls(); }

ScannerDeviceView::~ScannerDeviceView() {
    // Disconnected before the close request, so that no signal from the closing device reaches a
    // view that is being destroyed. The device is shared and may live on elsewhere.
    for (const auto& connection : connections_) disconnect(connection);
    if (device_) device_->requestCloseSession();
}

QSizeF ScannerDeviceView::pageSizeInMM(PageSize size) {
    switch (size) {
    case a4: return {210, 297};
    case usLetter: return {215.9, 279.4};
    case usLegal: return {215.9, 355.6};
    case a5: return {148, 210};
    case wholeArea: break;
    }
    // An empty size stands for the whole area: fillControls never disables it, and the device
    // takes it as its maximum area.
    return {};
}

void ScannerDeviceView::buildControls() {
    auto* outer = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("deviceName"));
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title_->setFont(titleFont);
    outer->addWidget(title_);
    outer->addSpacing(6);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);

    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("sourcePopUp"));
    duplex_ = new QCheckBox(lc(QStringLiteral("scanner.panel.duplex")), this);
    duplex_->setObjectName(QStringLiteral("duplexCheckBox"));
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("modePopUp"));
    resolution_ = new QComboBox(this);
    resolution_->setObjectName(QStringLiteral("resolutionPopUp"));
    pageSize_ = new QComboBox(this);
    pageSize_->setObjectName(QStringLiteral("pageSizePopUp"));
    // Each row carries its PageSize as item data, so rows are found by value and not by position,
    // and the stored number stays valid if the list is reordered.
    const std::pair<PageSize, const char*> sizes[] = {{wholeArea, "scanner.panel.size.whole"},
                                                      {a4, "scanner.panel.size.a4"},
                                                      {usLetter, "scanner.panel.size.letter"},
                                                      {usLegal, "scanner.panel.size.legal"},
                                                      {a5, "scanner.panel.size.a5"}};
    for (const auto& [size, key] : sizes) pageSize_->addItem(lc(QString::fromLatin1(key)), int(size));

    form->addRow(lc(QStringLiteral("scanner.panel.source")), source_);
    form->addRow(QString(), duplex_);
    form->addRow(lc(QStringLiteral("scanner.panel.mode")), mode_);
    form->addRow(lc(QStringLiteral("scanner.panel.resolution")), resolution_);
    form->addRow(lc(QStringLiteral("scanner.panel.size")), pageSize_);
    outer->addLayout(form);

    advanced_ = new QWidget(this);
    advanced_->setObjectName(QStringLiteral("advancedSettings"));
    auto* advancedForm = new QFormLayout(advanced_);
    advancedForm->setContentsMargins(0, 0, 0, 0);
    advancedForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    advancedForm->setLabelAlignment(Qt::AlignRight);
    depth_ = new QComboBox(advanced_);
    depth_->setObjectName(QStringLiteral("depthPopUp"));
    customArea_ = new QCheckBox(lc(QStringLiteral("scanner.panel.customArea")), advanced_);
    customArea_->setObjectName(QStringLiteral("customAreaCheckBox"));
    customWidth_ = new QDoubleSpinBox(advanced_);
    customWidth_->setObjectName(QStringLiteral("customWidth"));
    customHeight_ = new QDoubleSpinBox(advanced_);
    customHeight_->setObjectName(QStringLiteral("customHeight"));
    for (auto* box : {customWidth_, customHeight_}) {
        box->setSuffix(QStringLiteral(" mm"));
        box->setDecimals(1);
        // A provisional range; fillControls narrows it once the device's area is known.
        box->setRange(1, 1000);
    }
    customWidth_->setValue(210);
    customHeight_->setValue(297);
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(customWidth_);
    areaRow->addWidget(new QLabel(QStringLiteral("×"), advanced_));
    areaRow->addWidget(customHeight_);
    advancedForm->addRow(lc(QStringLiteral("scanner.panel.depth")), depth_);
    advancedForm->addRow(QString(), customArea_);
    advancedForm->addRow(lc(QStringLiteral("scanner.panel.area")), areaRow);
    outer->addWidget(advanced_);

    downloadsRow_ = new QWidget(this);
    auto* downloadsLayout = new QFormLayout(downloadsRow_);
    downloadsLayout->setContentsMargins(0, 0, 0, 0);
    downloadsButton_ = new QPushButton(downloadsRow_);
    downloadsButton_->setObjectName(QStringLiteral("downloadsDirectoryControl"));
    downloadsLayout->addRow(lc(QStringLiteral("scanner.panel.folder")), downloadsButton_);
    outer->addWidget(downloadsRow_);
    // Stays hidden until setDisplaysDownloadsDirectoryControl(true) is called.
    downloadsRow_->setVisible(false);

    outer->addStretch(1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLabel"));
    // Backend texts are shown as they are, never as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    outer->addWidget(status_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progressBar"));
    // Equal limits give a moving busy bar without a percentage, which suits a feeder whose number
    // of pages is not known beforehand.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setVisible(false);
    outer->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    detailsButton_ = new QToolButton(this);
    detailsButton_->setObjectName(QStringLiteral("detailsButton"));
    detailsButton_->setText(lc(QStringLiteral("scanner.panel.showDetails")));
    detailsButton_->setCheckable(true);
    buttons->addWidget(detailsButton_);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(lc(QStringLiteral("Cancel")), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    scanButton_ = new QPushButton(lc(QStringLiteral("scanner.panel.scan")), this);
    scanButton_->setObjectName(QStringLiteral("scanButton"));
    scanButton_->setDefault(true);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(scanButton_);
    outer->addLayout(buttons);

    connect(scanButton_, &QPushButton::clicked, this, &ScannerDeviceView::scan);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        // This only asks for the stop. The controls stay locked until the device reports the end
        // of the scan through scanCompleted.
        if (device_) device_->cancelScan();
    });
    connect(detailsButton_, &QToolButton::toggled, this,
            [this](bool on) { setDisplayMode(on ? DisplayMode::advanced : DisplayMode::simple); });
    connect(downloadsButton_, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, QString(), downloadsDirectory());
        if (!folder.isEmpty()) setDownloadsDirectory(folder);
    });
    // Filling a combo box also emits its change signal. Without the test, adding 75, 150 and 300
    // dpi to an emptied list would make 75 current and store it before the user's stored 300 had
    // been read.
    auto remember = [this] {
        if (!filling_) storeSettings();
    };
    for (QComboBox* combo : {source_, mode_, resolution_, pageSize_, depth_}) {
        connect(combo, &QComboBox::currentIndexChanged, this, remember);
    }
    connect(duplex_, &QCheckBox::toggled, this, remember);
    connect(customArea_, &QCheckBox::toggled, this, [this, remember] {
        remember();
        updateEnabled();
    });
    // The source decides whether duplex is possible. Unlike the storing above, this also runs
    // while the controls are being filled, as it changes no stored choice.
    connect(source_, &QComboBox::currentIndexChanged, this, [this] { updateEnabled(); });
    // The starting state is set last, because these calls touch widgets from all the parts built
    // above. There is no device yet, so everything that depends on one is disabled.
    setDisplayMode(DisplayMode::simple);
    setDownloadsDirectory({});
    updateEnabled();
}

void ScannerDeviceView::setDisplaysDownloadsDirectoryControl(bool shown) {
    displaysDownloadsDirectoryControl_ = shown;
    downloadsRow_->setVisible(shown);
}

void ScannerDeviceView::setHasDisplayModeSimple(bool value) {
    hasSimple_ = value;
    // Losing one mode forces the other, and the details button is shown only while there are two
    // modes to switch between.
    if (!value) setDisplayMode(DisplayMode::advanced);
    detailsButton_->setVisible(hasSimple_ && hasAdvanced_);
}

void ScannerDeviceView::setHasDisplayModeAdvanced(bool value) {
    hasAdvanced_ = value;
    if (!value) setDisplayMode(DisplayMode::simple);
    detailsButton_->setVisible(hasSimple_ && hasAdvanced_);
}

void ScannerDeviceView::setDisplayMode(DisplayMode mode) {
    displayMode_ = mode;
    advanced_->setVisible(mode == DisplayMode::advanced);
    // setChecked would emit toggled, whose handler calls this method again; the blocker keeps a
    // change made in code from coming back as a click.
    const QSignalBlocker blocker(detailsButton_);
    detailsButton_->setChecked(mode == DisplayMode::advanced);
    detailsButton_->setText(lc(mode == DisplayMode::advanced ? QStringLiteral("scanner.panel.hideDetails")
                                                             : QStringLiteral("scanner.panel.showDetails")));
}

void ScannerDeviceView::setDownloadsDirectory(const QString& folder) {
    downloadsDirectory_ = folder;
    // The button shows the folder in effect and not the argument: an empty argument falls back to
    // the device's own folder, or to no text without a device.
    downloadsButton_->setText(QDir::toNativeSeparators(downloadsDirectory()));
}

QString ScannerDeviceView::downloadsDirectory() const {
    if (!downloadsDirectory_.isEmpty()) return downloadsDirectory_;
    return device_ ? device_->downloadsDirectory() : QString();
}

QString ScannerDeviceView::statusText() const { return status_->text(); }

void ScannerDeviceView::setStatus(const QString& text) { status_->setText(text); }

// A size that is not in the list counts as disabled. With a model other than QStandardItemModel
// every listed size counts as enabled, matching setItemEnabled, which cannot disable rows there.
bool ScannerDeviceView::isPageSizeEnabled(PageSize size) const {
    const int row = pageSize_->findData(int(size));
    if (row < 0) return false;
    auto* model = qobject_cast<QStandardItemModel*>(pageSize_->model());
    return model == nullptr || model->item(row)->isEnabled();
}

void ScannerDeviceView::setScannerDevice(std::shared_ptr<ScannerDevice> device) {
    // Setting the same device again must not close and reopen its session.
    if (device_ == device) return;
    // The old device is cut off before it is asked to close, so its late signals cannot change
    // controls that by then belong to the new one.
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    if (device_) device_->requestCloseSession();
    device_ = std::move(device);
    pagesThisScan_ = 0;
    progress_->setVisible(false);
    title_->setText(device_ ? device_->name() : QString());
    if (!device_) {
        setStatus({});
        updateEnabled();
        return;
    }
    ScannerDevice* raw = device_.get();
    connections_.push_back(connect(raw, &Device::sessionOpened, this, &ScannerDeviceView::showSessionOpened));
    // The unit goes away with the session, so updateEnabled finds none and locks the controls.
    connections_.push_back(connect(raw, &Device::sessionClosed, this, [this] { updateEnabled(); }));
    connections_.push_back(connect(raw, &ScannerDevice::didScanToURL, this, &ScannerDeviceView::pageScanned));
    connections_.push_back(
        connect(raw, &ScannerDevice::didCompleteScanWithError, this, &ScannerDeviceView::scanCompleted));
    // Sets the same value again to refresh the button text: with no folder chosen, the text comes
    // from the device, which has just changed.
    setDownloadsDirectory(downloadsDirectory_);
    // requestOpenSession returns without a signal when the session is already open, so the handler
    // is called directly.
    if (raw->hasOpenSession()) {
        showSessionOpened(std::nullopt);
    } else {
        setStatus(lc(QStringLiteral("scanner.panel.opening")));
        raw->requestOpenSession();
    }
    updateEnabled();
}

void ScannerDeviceView::showSessionOpened(const std::optional<Error>& error) {
    if (error) {
        setStatus(scanerror::describe(*error));
    } else {
        setStatus({});
        fillControls();
    }
    // Runs after a failure too: without an open session the scan controls are locked, whatever
    // they still show.
    updateEnabled();
}

// Called when a session opens. A choice from this run or from the defaults wins if this device
// offers it; otherwise the device's own value or the first row is taken.
void ScannerDeviceView::fillControls() {
    ScannerFunctionalUnit* unit = device_ ? device_->selectedFunctionalUnit() : nullptr;
    if (unit == nullptr) return;
    const ScannerOptions& options = unit->options();
    // Set after the early return above and lowered on the last line, so it cannot stay on and
    // silence later changes by the user.
    filling_ = true;
    RunSettings& run = runSettings();

    source_->clear();
    source_->addItems(options.sources);
    // findText gives -1 for a source this device does not have, such as one chosen on another
    // scanner, and max turns that into the first row. An empty list simply has no current row.
    source_->setCurrentIndex(std::max(0, int(source_->findText(run.source.isEmpty() ? options.source : run.source))));
    duplex_->setVisible(options.duplexOffered);
    duplex_->setChecked(options.duplexOffered && run.duplex);
    mode_->clear();
    mode_->addItems(options.modes);
    mode_->setCurrentIndex(std::max(0, int(mode_->findText(run.mode.isEmpty() ? options.mode : run.mode))));

    resolution_->clear();
    for (int value : options.resolutions) resolution_->addItem(QStringLiteral("%1 dpi").arg(value), value);
    // isValid() tells a value that was never stored from a stored one. A stored 300 need not be on
    // offer here, so nearestResolution maps it to this device before the row is looked up.
    const QVariant storedResolution = defaults().objectForKey(kResolutionKey);
    const int wanted = storedResolution.isValid() ? int(storedResolution.toLongLong()) : options.resolution;
    resolution_->setCurrentIndex(std::max(0, int(resolution_->findData(options.nearestResolution(wanted)))));

    depth_->clear();
    for (int value : options.depths) depth_->addItem(QStringLiteral("%1 bit").arg(value), value);
    const QVariant storedDepth = defaults().objectForKey(kDepthKey);
    const int depth = storedDepth.isValid() ? int(storedDepth.toLongLong()) : options.depth;
    const int depthRow = int(depth_->findData(depth));
    // Tries the stored depth, then the device's current one, then the first row. With 16 stored
    // and only 1 and 8 offered, findData gives -1, and a device set to 8 gets the row of 8.
    depth_->setCurrentIndex(depthRow >= 0 ? depthRow : std::max(0, int(depth_->findData(options.depth))));

    // Pages larger than the device's area cannot be scanned whole.
    const QSizeF area = options.maximumArea;
    for (int row = 0; row < pageSize_->count(); ++row) {
        const QSizeF page = pageSizeInMM(PageSize(pageSize_->itemData(row).toInt()));
        // Half a millimetre is forgiven, as devices report areas slightly short of the paper: A4
        // fits a height of 296.9, since 297 is within 297.4, while Legal at 355.6 does not. With
        // no known area nothing is ruled out.
        const bool fits = page.isEmpty() || area.isEmpty() ||
                          (page.width() <= area.width() + 0.5 && page.height() <= area.height() + 0.5);
        setItemEnabled(pageSize_, row, fits);
    }
    // Must follow the loop above, because choosePageSize asks which rows are enabled.
    choosePageSize(int(defaults().integerForKey(kDocumentTypeKey)));
    if (!area.isEmpty()) {
        // Narrowing the range also pulls in the present value: a height of 297 becomes 290 on an
        // area 290 mm high.
        customWidth_->setRange(1, area.width());
        customHeight_->setRange(1, area.height());
    }
    customArea_->setChecked(defaults().integerForKey(kCustomSizeKey) != 0);
    // storeSettings, which normally passes the resolution to the unit, was held back while
    // filling, so it is passed on here.
    unit->setResolution(unsigned(resolution_->currentData().toInt()));
    filling_ = false;
}

void ScannerDeviceView::choosePageSize(int documentType) {
    int row = int(pageSize_->findData(documentType));
    // The whole area is the fallback because its row is never disabled. A stored Legal size on a
    // scanner with an A4 bed ends up there.
    if (row < 0 || !isPageSizeEnabled(PageSize(documentType))) row = int(pageSize_->findData(int(wholeArea)));
    pageSize_->setCurrentIndex(row);
}

void ScannerDeviceView::storeSettings() {
    RunSettings& run = runSettings();
    run.source = source_->currentText();
    run.mode = mode_->currentText();
    run.duplex = duplex_->isChecked();
    // An empty list has index -1 and no data, which would be stored as 0; the test keeps the last
    // real choice for the next device. The depth and page size below follow the same rule.
    if (resolution_->currentIndex() >= 0) {
        defaults().setInteger(kResolutionKey, resolution_->currentData().toInt());
        if (device_ && device_->selectedFunctionalUnit()) {
            device_->selectedFunctionalUnit()->setResolution(unsigned(resolution_->currentData().toInt()));
        }
    }
    if (depth_->currentIndex() >= 0) defaults().setInteger(kDepthKey, depth_->currentData().toInt());
    if (pageSize_->currentIndex() >= 0) defaults().setInteger(kDocumentTypeKey, pageSize_->currentData().toInt());
    defaults().setInteger(kCustomSizeKey, customArea_->isChecked() ? 1 : 0);
}

// Works everything out afresh from the device and the check boxes, so it can be called after any
// change, in any order, and with no device at all.
void ScannerDeviceView::updateEnabled() {
    ScannerFunctionalUnit* unit = device_ ? device_->selectedFunctionalUnit() : nullptr;
    const bool ready = unit != nullptr && device_->hasOpenSession();
    const bool scanning = unit != nullptr && unit->scanInProgress();
    for (QWidget* control : std::initializer_list<QWidget*>{source_, duplex_, mode_, resolution_, pageSize_, depth_,
                                                             customArea_, downloadsButton_}) {
        control->setEnabled(ready && !scanning);
    }
    // These lines refine what the loop has just set for duplex and page size, so they must stay
    // after it.
    duplex_->setEnabled(ready && !scanning && ScannerOptions::isFeeder(source_->currentText()));
    pageSize_->setEnabled(ready && !scanning && !customArea_->isChecked());
    customWidth_->setEnabled(ready && !scanning && customArea_->isChecked());
    customHeight_->setEnabled(ready && !scanning && customArea_->isChecked());
    scanButton_->setEnabled(ready && !scanning);
    cancelButton_->setEnabled(scanning);
    progress_->setVisible(scanning);
}

void ScannerDeviceView::scan() {
    ScannerFunctionalUnit* unit = device_ ? device_->selectedFunctionalUnit() : nullptr;
    // Covers calls that do not come from an enabled button; past this line the unit and the open
    // session are certain.
    if (unit == nullptr || unit->scanInProgress() || !device_->hasOpenSession()) return;
    ScanSettings settings;
    settings.source = source_->currentText();
    settings.mode = mode_->currentText();
    settings.resolution = resolution_->currentData().toInt();
    // 0 tells the device to leave its bit depth alone, for scanners that offer no choice.
    settings.depth = depth_->count() > 0 ? depth_->currentData().toInt() : 0;
    settings.duplex = duplex_->isVisible() && duplex_->isChecked();
    // The custom size counts only while the advanced settings are on display; otherwise the row of
    // the page size list decides.
    if (displayMode_ == DisplayMode::advanced && customArea_->isChecked()) {
        settings.area = QSizeF(customWidth_->value(), customHeight_->value());
    } else {
        settings.area = pageSizeInMM(PageSize(pageSize_->currentData().toInt()));
    }
    settings.downloadsDirectory = downloadsDirectory();
    settings.extraOptions = extraOptions_;
    // Reset before the request, since pageScanned counts up from here for each page of the batch.
    pagesThisScan_ = 0;
    setStatus(lc(QStringLiteral("scanner.panel.scanning")));
    device_->requestScan(settings);
    // requestScan marks the unit as busy before it returns, so this call already locks the
    // controls and shows the progress bar.
    updateEnabled();
}

void ScannerDeviceView::pageScanned(const QString& path, const QByteArray& data) {
    ++pagesThisScan_;
    setStatus(lcc(QStringLiteral("scanner.panel.pages %1"), pagesThisScan_));
    // The delegate may detach the device or close the window; nothing of
    // this view is touched after the call.
    if (delegate_ == nullptr) return;
    // Exactly one of the two is given: the path when the page was written to a file, otherwise the
    // PNG data.
    delegate_->didScanToURL(this, path.isEmpty() ? std::nullopt : std::optional<QString>(path),
                            path.isEmpty() ? std::optional<QByteArray>(data) : std::nullopt, std::nullopt);
}

void ScannerDeviceView::scanCompleted(const std::optional<Error>& error) {
    // The device has cleared its busy state before sending the signal, so the controls unlock
    // here, after success and failure alike.
    updateEnabled();
    // A cancel by the user is not shown as a failure; it only clears the status. After a success
    // the page count from pageScanned stays in view.
    if (error && error->code() != scanerror::kUserCanceled) {
        setStatus(scanerror::describe(*error));
    } else if (error) {
        setStatus({});
    }
    // The delegate hears of a cancel as well as of failures. The call comes last, since the
    // delegate may detach the device or close the window in reply.
    if (error && delegate_ != nullptr) delegate_->didEncounterError(this, error);
}

}  // namespace platform
