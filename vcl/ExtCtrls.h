#pragma once
// Bevels, panels and images.

#include <QFrame>
#include <QIcon>
#include <QLabel>

#include "vcl/Controls.h"

// A sunken or raised line or frame, drawn the Windows way with a dark and a
// light edge.
class TBevel : public TControlOf<QWidget> {
    Q_OBJECT
public:
    enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };
    Q_ENUM(TBevelShape)
    enum TBevelStyle { bsLowered, bsRaised };
    Q_ENUM(TBevelStyle)
    Q_PROPERTY(TBevelShape shape READ shape WRITE setShape)
    Q_PROPERTY(TBevelStyle bevelStyle READ bevelStyle WRITE setBevelStyle)

    explicit TBevel(QWidget *parent = nullptr);

    TBevelShape shape() const { return shape_; }
    void setShape(TBevelShape value);
    TBevelStyle bevelStyle() const { return style_; }
    void setBevelStyle(TBevelStyle value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// A panel with an outer and an inner bevel.
class TPanel : public TControlOf<QWidget> {
    Q_OBJECT
public:
    enum TPanelBevel { bvNone, bvLowered, bvRaised };
    Q_ENUM(TPanelBevel)
    Q_PROPERTY(TPanelBevel bevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(TPanelBevel bevelInner READ bevelInner WRITE setBevelInner)

    explicit TPanel(QWidget *parent = nullptr);

    TPanelBevel bevelOuter() const { return outer_; }
    void setBevelOuter(TPanelBevel value);
    TPanelBevel bevelInner() const { return inner_; }
    void setBevelInner(TPanelBevel value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TPanelBevel outer_ = bvRaised;
    TPanelBevel inner_ = bvNone;
};

// A picture, stretched to the control's size. A picture with several sizes (an
// icon) is drawn from the size that fits the screen's pixel ratio, so it stays
// sharp on a scaled screen.
class TImage : public TControlOf<QLabel> {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
public:
    explicit TImage(QWidget *parent = nullptr);

    QString picture() const { return picture_; }
    // Loads the picture from a file or resource path and takes its size: an
    // icon's standard size, 32 × 32, or else the image's own.
    void setPicture(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString picture_;
    QIcon images_;
};
