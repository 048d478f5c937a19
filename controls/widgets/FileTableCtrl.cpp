/*
 * Builds a file table on Qt's model/view classes. CFileTableModel stores each row's entry pointer,
 * its column texts and its check state, along with the column headings and alignments.
 * CFileTableDelegate paints every cell from that model and from the table's DisplayMode,
 * ThumbnailProvider and palette. CFileTableHeader paints the headings and the sort icon from
 * SortColumn and SortFlag. CFileTableCtrl owns the model and delegate, turns mouse, keyboard and
 * current-row changes into sendNotify codes, and keeps RowCount equal to the model's row count
 * after each row signal.
 */
#include "controls/widgets/FileTableCtrl.h"

#include "controls/support/ColorRef.h"
#include "controls/support/DevicePainting.h"
#include "controls/support/DevicePixels.h"
#include "controls/support/ResourceImages.h"
#include "controls/support/StringTable.h"
#include "controls/widgets/FileTableLogic.h"
#include "imagefile/ImageFileInfo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

// Side of the square check box indicator in column 0, in pixels.
constexpr int kCheckBoxSide = 13;
// Side of the square sort icon drawn in the header, in pixels.
constexpr int kSortIconSide = 16;
// Headings are cut to this many characters before they are elided to the section width.
constexpr int kHeadingLimit = 128;

// Shared by the cell grid and the header lines, so both are drawn in the same grey.
QColor GridColor()
{
    return ColorFromRef(0x7F7F7F);
}

// The text box of a cell: the top 20 pixels, one space width in from the
// left.
QRect TextBox(const QRect& cell, int indent)
{
    // The height is capped at kTextRowHeight, so in taller thumbnail rows the text stays in the
    // top band. The width is clamped at zero for cells narrower than the indent.
    return QRect(cell.left() + indent, cell.top(), std::max(cell.width() - indent, 0),
                 std::min(cell.height(), filetable::kTextRowHeight));
}

} // namespace

// ---- model ----------------------------------------------------------------

CFileTableModel::CFileTableModel(QObject* parent) : QAbstractTableModel(parent)
{
}

// Out-of-range positions append. Each row whose text list reaches the column gets an empty text
// inserted there, so its later texts keep their columns. Shorter lists are left alone, because
// text() and setText already treat missing texts as empty.
void CFileTableModel::insertHeading(int column, const QString& heading, Qt::Alignment alignment)
{
    const int count = static_cast<int>(m_columns.size());
    if (column < 0 || column > count)
        column = count;
    // The begin/end pair brackets the change so that attached views add the column.
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(m_columns.begin() + column, Column{heading, alignment});
    for (Row& row : m_rows)
        if (column <= row.texts.size())
            row.texts.insert(column, QString());
    endInsertColumns();
}

Qt::Alignment CFileTableModel::columnAlignment(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return Qt::AlignLeft;
    return m_columns[static_cast<std::size_t>(column)].alignment;
}

QString CFileTableModel::heading(int column) const
{
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return {};
    return m_columns[static_cast<std::size_t>(column)].heading;
}

// Negative totals count as zero. Growing appends default rows and shrinking drops rows from the
// end. For example, going from 40 to 45 reports rows 40..44 as inserted; each path emits the
// signal that followRowCount listens to.
void CFileTableModel::setRowTotal(int rows)
{
    rows = std::max(rows, 0);
    const int count = static_cast<int>(m_rows.size());
    if (rows > count)
    {
        beginInsertRows(QModelIndex(), count, rows - 1);
        m_rows.resize(static_cast<std::size_t>(rows));
        endInsertRows();
    }
    else if (rows < count)
    {
        beginRemoveRows(QModelIndex(), rows, count - 1);
        m_rows.resize(static_cast<std::size_t>(rows));
        endRemoveRows();
    }
}

void CFileTableModel::setRow(int row, const CImageFileInfo* entry, const QStringList& texts, bool checked)
{
    if (!validRow(row))
        return;
    Row& r = m_rows[static_cast<std::size_t>(row)];
    r.entry = entry;
    r.texts = texts;
    r.checked = checked;
    // The whole row is reported changed. The max keeps the last column index from being -1 when
    // there are no columns.
    emit dataChanged(index(row, 0), index(row, std::max(columnCount() - 1, 0)));
}

void CFileTableModel::setEntry(int row, const CImageFileInfo* entry)
{
    if (!validRow(row))
        return;
    m_rows[static_cast<std::size_t>(row)].entry = entry;
    emit dataChanged(index(row, 0), index(row, std::max(columnCount() - 1, 0)));
}

void CFileTableModel::setText(int row, int column, const QString& text)
{
    if (!validRow(row) || column < 0 || column >= columnCount())
        return;
    QStringList& texts = m_rows[static_cast<std::size_t>(row)].texts;
    // Pads the row's texts with empties up to the column, so a row set with fewer texts than
    // columns can still take a text in a later column.
    while (texts.size() <= column)
        texts.append(QString());
    texts[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

void CFileTableModel::setChecked(int row, bool checked)
{
    // Setting the same state returns early, so no dataChanged is emitted. Only the check role of
    // column 0 is reported.
    if (!validRow(row) || m_rows[static_cast<std::size_t>(row)].checked == checked)
        return;
    m_rows[static_cast<std::size_t>(row)].checked = checked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

const CImageFileInfo* CFileTableModel::entry(int row) const
{
    // Returns null both for out-of-range rows and for blank rows, and every caller in this file
    // treats the two alike.
    return validRow(row) ? m_rows[static_cast<std::size_t>(row)].entry : nullptr;
}

QString CFileTableModel::text(int row, int column) const
{
    if (!validRow(row))
        return {};
    const QStringList& texts = m_rows[static_cast<std::size_t>(row)].texts;
    // Columns beyond a row's stored texts read as empty.
    return column >= 0 && column < texts.size() ? texts[column] : QString();
}

bool CFileTableModel::isChecked(int row) const
{
    return validRow(row) && m_rows[static_cast<std::size_t>(row)].checked;
}

int CFileTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CFileTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CFileTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !validRow(index.row()))
        return {};
    switch (role)
    {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case Qt::CheckStateRole:
        // Only column 0 carries a check state; other columns return an empty value for this role.
        if (index.column() == 0)
            return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(columnAlignment(index.column()));
    default:
        return {};
    }
}

bool CFileTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !validRow(index.row()))
        return false;
    if (role == Qt::CheckStateRole && index.column() == 0)
    {
        // Any value other than Qt::Checked, PartiallyChecked included, unchecks the row.
        setChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    // Edit and display writes both go through setText. Every other role is refused.
    if (role == Qt::EditRole || role == Qt::DisplayRole)
    {
        setText(index.row(), index.column(), value.toString());
        return true;
    }
    return false;
}

Qt::ItemFlags CFileTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows without an entry can be current (the keyboard passes over them)
    // but never selected.
    if (entry(index.row()) == nullptr)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant CFileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has content; the table hides the vertical one.
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return heading(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columnAlignment(section));
    return {};
}

// ---- delegate ---------------------------------------------------------------

CFileTableDelegate::CFileTableDelegate(CFileTableCtrl* table) : QStyledItemDelegate(table), m_table(table)
{
}

QSize CFileTableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Every cell takes its column's width and the row height of the current display mode.
    return QSize(m_table->columnWidth(index.column()), filetable::RowHeight(m_table->DisplayMode));
}

bool CFileTableDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                                     const QModelIndex&)
{
    // Returning false for every event stops the base delegate from toggling check boxes.
    // mousePressEvent toggles them and sends code 1.
    return false;
}

void CFileTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const CFileTableModel* model = m_table->fileModel();
    const int row = index.row();
    const int column = index.column();
    const QRect cell = option.rect;
    const QPalette& palette = m_table->palette();
    const CImageFileInfo* entry = model->entry(row);

    painter->save();
    // Clipping keeps thumbnails and long text from spilling into neighbouring cells.
    painter->setClipRect(cell);

    // Background: the window colour; a selected row on the highlight while
    // the table has the focus, on the button colour otherwise.
    QColor background = palette.color(QPalette::Base);
    QColor textColor = palette.color(QPalette::Text);
    if (option.state & QStyle::State_Selected)
    {
        if (m_table->hasFocus())
        {
            background = palette.color(QPalette::Highlight);
            textColor = palette.color(QPalette::HighlightedText);
        }
        else
        {
            background = palette.color(QPalette::Button);
            textColor = palette.color(QPalette::ButtonText);
        }
    }
    painter->fillRect(cell, background);

    // Grid: along the bottom of every cell, and between columns (the pixel
    // left of each column but the first is the previous cell's last one).
    painter->setPen(GridColor());
    painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    // The last column gets no right-hand line, so the grid stays open at the table's right edge.
    if (column + 1 < model->columnCount())
        painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());

    // Thumbnails are drawn only in modes 1 and 2, only in kThumbnailColumn, and only when the
    // owner has set a provider.
    if (column == filetable::kThumbnailColumn && m_table->DisplayMode != 0 && m_table->ThumbnailProvider)
    {
        const QImage thumbnail = m_table->ThumbnailProvider(row);
        if (!thumbnail.isNull())
        {
            const filetable::Box box = filetable::FitThumbnail(
                {cell.left(), cell.top(), cell.width(), cell.height()}, thumbnail.width(), thumbnail.height());
            // FitThumbnail places the image inside the cell; an empty box draws nothing.
            if (box.width > 0 && box.height > 0)
            {
                // Reduced into the screen's own pixels through a filter
                // that does not alias, and drawn pixel for pixel.
                const double ratio = PainterDeviceRatio(*painter);
                // The logical box is turned into device pixels at the painter's ratio, and the
                // image is resized to that size. For example, a 60x40 box at ratio 1.5 becomes
                // about 90x60 pixels, so drawing needs no further scaling.
                const CRect place = devicepixels::DeviceNearest(
                    CRect(box.x, box.y, box.x + box.width, box.y + box.height), ratio);
                const QImage shown =
                    ResizedForScreen(thumbnail, QSize(place.Width(), place.Height()));
                if (!shown.isNull())
                {
                    const CStDevicePixels devicePixels(*painter, ratio);
                    painter->drawImage(QPoint(place.left, place.top), shown);
                }
            }
        }
    }

    // One space width serves both as the text's left indent and as the gap after the check box.
    const int space = m_table->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    QRect textBox = TextBox(cell, space);
    // Blank rows get no check box.
    if (column == 0 && entry != nullptr)
    {
        QStyleOptionViewItem box;
        box.initFrom(m_table);
        box.rect = m_table->checkBoxRect(cell);
        box.state = QStyle::State_Enabled | (model->isChecked(row) ? QStyle::State_On : QStyle::State_Off);
        m_table->style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, m_table);
        // The text starts one space after the box. With a 4-pixel space, the box covers cell x
        // 3..15 and the text starts at cell x 20.
        textBox.setLeft(box.rect.right() + 1 + space);
    }

    QString text = model->text(row, column);
    if (!text.isEmpty())
    {
        QFont font = m_table->font();
        // Only the file-name column of an entry row is marked. A non-zero prefixString is a string
        // resource placed before the name, and strikeOut crosses the name through.
        if (column == filetable::kFileNameColumn && entry != nullptr)
        {
            const filetable::NameMarking marking =
                filetable::MarkFileName(entry->m_type, entry->m_error, entry->m_state);
            if (marking.prefixString != 0)
                text.prepend(LoadString(marking.prefixString));
            font.setStrikeOut(marking.strikeOut);
        }
        painter->setFont(font);
        painter->setPen(textColor);
        // Text that does not fit is cut at the right with an ellipsis.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textBox.width());
        // Only the horizontal part of the column alignment is used; the text is always centred
        // vertically in its band.
        const Qt::Alignment horizontal = model->columnAlignment(column) & Qt::AlignHorizontal_Mask;
        painter->drawText(textBox, static_cast<int>(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    }
    painter->restore();
}

// ---- header -------------------------------------------------------------------

CFileTableHeader::CFileTableHeader(CFileTableCtrl* table) : QHeaderView(Qt::Horizontal, table), m_table(table)
{
    // Clickable sections emit sectionClicked, which the table turns into notify code 2.
    setSectionsClickable(true);
    // Sections are not highlighted with the selection, so the header looks the same whatever is
    // selected.
    setHighlightSections(false);
}

void CFileTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    painter->setClipRect(rect);
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(GridColor());
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());

    const CFileTableModel* model = m_table->fileModel();
    const QString heading = model->heading(logicalIndex).left(kHeadingLimit);
    const QFontMetrics metrics(font());
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    const QRect textBox(rect.left() + space, rect.top(), std::max(rect.width() - space, 0), rect.height());
    const Qt::Alignment horizontal = model->columnAlignment(logicalIndex) & Qt::AlignHorizontal_Mask;
    painter->setPen(palette().color(QPalette::ButtonText));
    const QString shown = metrics.elidedText(heading, Qt::ElideRight, textBox.width());
    QRect drawn;
    // drawn receives the rectangle the text actually covers, which is used below to keep the sort
    // icon clear of the heading.
    painter->drawText(textBox, static_cast<int>(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), shown, &drawn);

    if (logicalIndex == m_table->SortColumn)
    {
        // 16 pixels from the right edge, or just after the heading when
        // the heading reaches under it.
        int x = rect.right() + 1 - kSortIconSide;
        if (!shown.isEmpty() && drawn.right() + 1 > x)
            x = drawn.right() + 1;
        // SortFlag chooses between the two icon resources; the header comment gives their numbers.
        const QIcon icon = LoadIconResource(m_table->SortFlag ? kIconSortSet : kIconSortClear);
        // Centres the icon vertically in the section.
        const int y = rect.top() + (rect.height() - kSortIconSide) / 2;
        icon.paint(painter, QRect(x, y, kSortIconSide, kSortIconSide));
    }
    painter->restore();
}

// ---- table ----------------------------------------------------------------------

CFileTableCtrl::CFileTableCtrl(QWidget* parent)
    : QTableView(parent), m_model(new CFileTableModel(this)), m_delegate(new CFileTableDelegate(this))
{
    // The custom header replaces the default one, so sections are painted by paintSection.
    setHorizontalHeader(new CFileTableHeader(this));
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Qt's grid is off because the delegate draws its own lines.
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The view never starts an editor; texts change only through the model's setters.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Row heights are fixed and set only through the default section size in SetItemHeight. The
    // minimum of 1 allows any height that RowHeight returns.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(false);

    // A heading click becomes notify code 2 with the column index.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { sendNotify(2, column); });
    // RowCount is reset on every insertion, removal or reset of rows. An owner wanting a lower
    // wrap count must set it after these changes.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { followRowCount(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { followRowCount(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { followRowCount(); });
    // The table starts in mode 0, the text-only row height.
    SetItemHeight(0);
}

void CFileTableCtrl::followRowCount()
{
    RowCount = m_model->rowCount();
}

void CFileTableCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment format, int width)
{
    const int count = m_model->columnCount();
    // Mirrors insertHeading's append rule, so the width goes to the column that was actually
    // inserted.
    const int at = column < 0 || column > count ? count : column;
    m_model->insertHeading(at, heading, format);
    setColumnWidth(at, width);
}

void CFileTableCtrl::SetItemHeight(int mode)
{
    // The top row is read before the height changes. rowAt gives -1 on an empty view, which
    // becomes 0.
    const int top = std::max(rowAt(0), 0);
    DisplayMode = mode;
    verticalHeader()->setDefaultSectionSize(filetable::RowHeight(mode));
    // Geometry is updated first so that scrollTo works with the new row height.
    updateGeometries();
    if (top < m_model->rowCount())
        scrollTo(m_model->index(top, 0), QAbstractItemView::PositionAtTop);
    viewport()->update();
}

void CFileTableCtrl::SelectPrevItem()
{
    stepSelection(true);
}

void CFileTableCtrl::SelectNextItem()
{
    stepSelection(false);
}

void CFileTableCtrl::stepSelection(bool up)
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    // With zero rows selected, or several, nothing happens.
    if (selected.size() != 1)
        return;
    // StepTarget picks the neighbouring row, wrapping upward through RowCount; a negative result
    // means there is no target.
    const int target = filetable::StepTarget(selected.front().row(), up, m_model->rowCount(), RowCount);
    // An unchecked target ends the step there: the selection stays put and does not skip on to a
    // later checked row.
    if (target < 0 || !m_model->isChecked(target))
        return;
    selectionModel()->setCurrentIndex(m_model->index(target, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setFocus(Qt::OtherFocusReason);
    // Code 0 reports the row moved to, the same code a double click sends.
    sendNotify(0, target);
}

void CFileTableCtrl::SelectItem(const CImageFileInfo& entry)
{
    SelectItemByPath(entry.m_path);
}

int CFileTableCtrl::SelectItemByPath(const std::string& path)
{
    QItemSelection matches;
    int last = -1;
    for (int row = 0; row < m_model->rowCount(); ++row)
    {
        const CImageFileInfo* entry = m_model->entry(row);
        if (entry != nullptr && entry->m_path == path)
        {
            // Each match covers the full row, from column 0 to the last column.
            matches.select(m_model->index(row, 0), m_model->index(row, std::max(m_model->columnCount() - 1, 0)));
            last = row;
        }
    }
    if (last < 0)
        return -1;
    selectionModel()->select(matches, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The last match becomes current, and NoUpdate leaves the selection just made unchanged.
    selectionModel()->setCurrentIndex(m_model->index(last, 0), QItemSelectionModel::NoUpdate);
    setFocus(Qt::OtherFocusReason);
    return last;
}

void CFileTableCtrl::RedrawHeader()
{
    horizontalHeader()->viewport()->update();
}

QRect CFileTableCtrl::checkBoxRect(const QRect& cell) const
{
    // The box is centred in the text band, not the whole row. With a 20-pixel band and a 13-pixel
    // box, its top is cell.top + 3.
    const int top = cell.top() + (std::min(cell.height(), filetable::kTextRowHeight) - kCheckBoxSide) / 2;
    // The box sits 3 pixels in from the cell's left edge.
    return QRect(cell.left() + 3, top, kCheckBoxSide, kCheckBoxSide);
}

int CFileTableCtrl::firstColumnWidthFor(const QString& text) const
{
    // As the cell is painted: the text starts a blank after the check box
    // and runs up to the grid line in the cell's last pixel.
    const QFontMetrics metrics(font());
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    const QRect box = checkBoxRect(QRect(0, 0, 1, filetable::kTextRowHeight));
    // A 1-pixel cell at the origin puts the box's right edge at 15. With a 4-pixel space and 100
    // pixels of text, this gives 16 + 4 + 100 + 4 + 1 = 125.
    return box.right() + 1 + space + metrics.horizontalAdvance(text) + space + 1;
}

void CFileTableCtrl::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton)
    {
        const int row = index.row();
        // Left clicks on blank rows are accepted and dropped, so they neither select anything nor
        // move the current row.
        if (m_model->entry(row) == nullptr)
        {
            event->accept();
            return;
        }
        // A click inside the check box toggles it and sends code 1. The press is not passed on, so
        // the selection does not change.
        if (index.column() == 0 && checkBoxRect(visualRect(index)).contains(event->position().toPoint()))
        {
            m_model->setChecked(row, !m_model->isChecked(row));
            sendNotify(1, row);
            event->accept();
            return;
        }
        // Other left clicks on entry rows send code 4 before the base class updates the selection.
        sendNotify(4, row);
    }
    QTableView::mousePressEvent(event);
}

void CFileTableCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
    {
        // Any valid cell, blank rows included, sends code 0, and the base class never sees the
        // double click.
        sendNotify(0, index.row());
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void CFileTableCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier))
    {
        // Every row with an entry, and no other.
        QItemSelection rows;
        const int lastColumn = std::max(m_model->columnCount() - 1, 0);
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->entry(row) != nullptr)
                rows.select(m_model->index(row, 0), m_model->index(row, lastColumn));
        // ClearAndSelect replaces the whole selection, so only entry rows end up selected.
        selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    // m_keyboardMove is true only while the base class handles the key. This lets currentChanged
    // tell keyboard moves from mouse or programmatic ones.
    m_keyboardMove = true;
    QTableView::keyPressEvent(event);
    m_keyboardMove = false;
}

void CFileTableCtrl::focusInEvent(QFocusEvent* event)
{
    // Qt makes the first row current, unchosen, when a table without a
    // current row takes the focus (after a list is loaded, when a dialog
    // closes), and the first Down then goes to the second row. A table
    // without a current row keeps none: Down starts at the first row.
    const bool hadCurrent = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void CFileTableCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Only keyboard moves to a different row that has an entry send code 3; moving between columns
    // of one row does not.
    if (m_keyboardMove && current.isValid() && current.row() != previous.row() &&
        m_model->entry(current.row()) != nullptr)
        sendNotify(3, current.row());
}

void CFileTableCtrl::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    // The frame is drawn only when the table has focus and a current row. After focusInEvent, a
    // table has no current row until a key or click sets one.
    if (!hasFocus() || !current.isValid())
        return;
    // The focus frame around the whole current row.
    const QRect first = visualRect(m_model->index(current.row(), 0));
    const QRect last = visualRect(m_model->index(current.row(), std::max(m_model->columnCount() - 1, 0)));
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The union of the first and last cells spans the whole row. For example, cells at x 0..99 and
    // 300..399 give a frame from 0 to 399.
    option.rect = first.united(last);
    option.backgroundColor = palette().color(QPalette::Base);
    // A second painter on the viewport runs after the base paint, so the frame lies on top of the
    // cells.
    QPainter painter(viewport());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}
