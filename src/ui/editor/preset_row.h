#pragma once

// One choosable export setting: a radio mark, the setting's name and use line and, below
// them, an optional detail (its size and estimate). The whole row takes clicks; a chosen row
// is tinted with the accent colour and reports itself checked to screen readers.
//
// Threads: main thread.

#include <QAbstractButton>
#include <QString>

class QLabel;

namespace velmo::ui {

class PresetRow : public QAbstractButton {
    Q_OBJECT

public:
    PresetRow(QString id, const QString& name, const QString& use, QWidget* parent = nullptr);

    const QString& id() const { return id_; }
    void setDetail(const QString& detail);
    QString detail() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString id_;
    QLabel* detail_;
};

} // namespace velmo::ui
