#include "vcl/Memo.h"

#include <QKeyEvent>

class TMemo::LinesAdapter final : public TStrings {
public:
    explicit LinesAdapter(QPlainTextEdit *edit) : edit_(edit) {}
    void BeginUpdate() override { ++updates_; }
    void EndUpdate() override
    {
        if (updates_ > 0 && --updates_ == 0)
            flush();
    }
    void Clear() override
    {
        items_.clear();
        flush();
    }
    Integer Add(const String &S) override
    {
        items_.push_back(S);
        flush();
        return static_cast<Integer>(items_.size() - 1);
    }
    Integer Count() const override { return static_cast<Integer>(items_.size()); }
    String Strings(Integer Index) const override { return items_.at(static_cast<size_t>(Index)); }

private:
    void flush()
    {
        if (updates_ > 0)
            return;
        QStringList l;
        for (const auto &s : items_)
            l << QString::fromStdString(s);
        edit_->setPlainText(l.join('\n'));
    }
    QPlainTextEdit *edit_;
    std::vector<String> items_;
    int updates_ = 0;
};

TMemo::TMemo(QWidget *parent) : TControlOf<QPlainTextEdit>(parent), lines_(new LinesAdapter(this))
{
    setTabChangesFocus(true);
}

TMemo::~TMemo()
{
    delete lines_;
}

TStrings *TMemo::Lines()
{
    return lines_;
}

QStringList TMemo::lines() const
{
    QStringList out;
    for (Integer i = 0; i < lines_->Count(); ++i)
        out << QString::fromStdString(lines_->Strings(i));
    return out;
}

void TMemo::setLines(const QStringList &lines)
{
    lines_->BeginUpdate();
    lines_->Clear();
    for (const QString &line : lines)
        lines_->Add(line.toStdString());
    lines_->EndUpdate();
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}
