// The program listing in its plain form.

#include "ui/main/ProgramListing.h"

TProgramLinesModel::TProgramLinesModel(const std::vector<std::string>& lines, QObject* parent)
    : QAbstractListModel(parent), FLines(lines)
{
}

int TProgramLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRows;
}

QVariant TProgramLinesModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= FRows ||
        static_cast<std::size_t>(index.row()) >= FLines.size())
        return {};
    const std::string& line = FLines[static_cast<std::size_t>(index.row())];
    return QStringLiteral("%1  %2").arg(index.row() + 1).arg(QString::fromUtf8(line.data(), qsizetype(line.size())));
}

void TProgramLinesModel::Reset(int rowCount)
{
    beginResetModel();
    FRows = rowCount < 0 ? 0 : rowCount;
    endResetModel();
}

TProgramListing::TProgramListing(const std::vector<std::string>& lines, QWidget* parent)
    : QListView(parent), FModel(new TProgramLinesModel(lines, this))
{
    setObjectName(QStringLiteral("VirtualStringTreeGCode"));
    setModel(FModel);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    QFont listingFont = font();
    listingFont.setPointSize(10);
    setFont(listingFont);
}

void TProgramListing::ResetRows(int rowCount)
{
    FModel->Reset(rowCount);
}

int TProgramListing::RowCount() const
{
    return FModel->rowCount();
}

int TProgramListing::FocusedRow() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? index.row() : -1;
}

void TProgramListing::SetFocusedRow(int row)
{
    setCurrentIndex(row >= 0 && row < RowCount() ? FModel->index(row) : QModelIndex());
}
