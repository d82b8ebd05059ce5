#pragma once
// The program listing (`VirtualStringTreeGCode`) of the main window's left
// column: one row per line of the main program, drawn on demand from the
// program's Lines so that a program of millions of lines costs nothing to
// show. This is the listing's plain form (number and text of each line);
// the running-line follow, the pause overlay and the word columns are the
// listing's own work and come with it.

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QListView>

class TProgramLinesModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TProgramLinesModel(const std::vector<std::string>& lines, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The row count is taken anew from the lines.
    void Reset(int rowCount);

private:
    const std::vector<std::string>& FLines;
    int FRows = 0;
};

class TProgramListing final : public QListView
{
    Q_OBJECT

public:
    explicit TProgramListing(const std::vector<std::string>& lines, QWidget* parent = nullptr);
    // Clears the listing and shows rowCount rows.
    void ResetRows(int rowCount);
    int RowCount() const;
    // The focused row, -1 when none.
    int FocusedRow() const;
    void SetFocusedRow(int row);

private:
    TProgramLinesModel* FModel;
};
