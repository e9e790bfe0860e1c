/*
 * Implements the chart's axes, series and control. Every setter stores its value and asks the
 * owning chart to repaint through SeriesChanged. Series keep their points in parallel x, y and
 * colour vectors. The chart keeps raw pointers to its series, and each side clears its link to the
 * other when a series is removed or either one is destroyed. Paint fills the background and sizes
 * the plot from the title and axis settings. It then takes data ranges over the active series,
 * lets fixed axis limits override them, has each active series draw itself clipped to the plot,
 * and draws the axis lines last.
 */
#include "platform/vcl/Chart.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "platform/vcl/Internal.h"

using namespace vcl::detail;

// ---------------------------------------------------------------- axis

void TChartAxis::SetAutomatic(bool v)
{
    automatic_ = v;
    // Turning Automatic off switches both ends to Minimum and Maximum at once, and Paint reads
    // only these per-end flags.
    autoMin_ = autoMax_ = v;
    chart_->SeriesChanged();
}
void TChartAxis::SetAutomaticMinimum(bool v)
{
    autoMin_ = v;
    chart_->SeriesChanged();
}
void TChartAxis::SetAutomaticMaximum(bool v)
{
    autoMax_ = v;
    chart_->SeriesChanged();
}
void TChartAxis::SetMinimum(double v)
{
    min_ = v;
    chart_->SeriesChanged();
}
void TChartAxis::SetMaximum(double v)
{
    max_ = v;
    chart_->SeriesChanged();
}
void TChartAxis::SetMinMax(double lo, double hi)
{
    // Setting both ends in one call repaints once instead of twice.
    min_ = lo;
    max_ = hi;
    chart_->SeriesChanged();
}
void TChartAxis::SetVisible(bool v)
{
    visible_ = v;
    chart_->SeriesChanged();
}
void TChartAxis::SetLabels(bool v)
{
    labels_ = v;
    chart_->SeriesChanged();
}

// ---------------------------------------------------------------- series

TChartSeries::TChartSeries(TComponent* AOwner) : TComponent(AOwner) {}

TChartSeries::~TChartSeries()
{
    // Leaving the chart's list means the chart never paints or touches a destroyed series.
    if (chart_) chart_->RemoveSeries(this);
}

void TChartSeries::SetParentChart(TChart* chart)
{
    // Returning early keeps the series at its place in the chart's list; removing and re-adding it
    // would move it to the end, and so change the drawing order.
    if (chart == chart_) return;
    // RemoveSeries clears chart_ and AddSeries sets it, so chart_ names the chart whose list now
    // holds this series, or null.
    if (chart_) chart_->RemoveSeries(this);
    if (chart) chart->AddSeries(this);
}

void TChartSeries::Changed()
{
    if (chart_) chart_->SeriesChanged();
}

int TChartSeries::Add(double value, const String&, TColor color)
{
    // x is the point count before the push: points added only with Add get x 0, 1, 2 and so on.
    // After one AddXY(10, ...) on an empty series, Add gives x 1.
    xs_.push_back(double(ys_.size()));
    ys_.push_back(value);
    colors_.push_back(color);
    Changed();
    return int(ys_.size()) - 1;
}

int TChartSeries::AddXY(double x, double y, const String&, TColor color)
{
    xs_.push_back(x);
    ys_.push_back(y);
    colors_.push_back(color);
    Changed();
    return int(ys_.size()) - 1;
}

void TChartSeries::Clear()
{
    xs_.clear();
    ys_.clear();
    colors_.clear();
    Changed();
}

void TChartSeries::Delete(int index)
{
    // An out-of-range index is ignored without an error.
    if (index < 0 || index >= Count()) return;
    xs_.erase(xs_.begin() + index);
    ys_.erase(ys_.begin() + index);
    colors_.erase(colors_.begin() + index);
    Changed();
}

void TChartSeries::SetSeriesColor(TColor c)
{
    color_ = c;
    Changed();
}

void TChartSeries::SetActive(bool v)
{
    active_ = v;
    Changed();
}

TBarSeries::TBarSeries(TComponent* AOwner) : TChartSeries(AOwner) {}

void TBarSeries::SetBarWidthPercent(int p)
{
    // Kept within 1 to 100: 150 becomes 100 and 0 becomes 1.
    barWidthPercent_ = std::clamp(p, 1, 100);
    Changed();
}
void TBarSeries::SetBarPenVisible(bool v)
{
    barPenVisible_ = v;
    Changed();
}
void TBarSeries::SetSideMargins(bool v)
{
    sideMargins_ = v;
    Changed();
}

namespace {
// Maps linearly so that xmin lands on Left and xmax on Left + Width. For example, Left 40, width
// 354, range -0.5 to 2.5 and x 1 give 40 + 1.5 * 354 / 3 = 217. A range that is empty or inverted
// puts every x at Left.
double MapX(double x, const TRect& plot, double xmin, double xmax)
{
    return xmax > xmin ? plot.Left + (x - xmin) * plot.Width() / (xmax - xmin) : plot.Left;
}
// Screen y grows downward, so ymin maps to Bottom and ymax to Top.
double MapY(double y, const TRect& plot, double ymin, double ymax)
{
    return ymax > ymin ? plot.Bottom - (y - ymin) * plot.Height() / (ymax - ymin) : plot.Bottom;
}
}  // namespace

void TBarSeries::Draw(QPainter* p, const TRect& plot, double xmin, double xmax, double ymin, double ymax)
{
    // slot is the number of pixels per x unit, which is the spacing of bars added with Add. A
    // width of 354 over a range of 3 gives 118 px, and 70 percent of that makes a bar 82.6 px
    // wide.
    const double slot = xmax > xmin ? plot.Width() / (xmax - xmin) : plot.Width();
    const double bw = std::max(1.0, slot * barWidthPercent_ / 100.0);
    p->setPen(barPenVisible_ ? QPen(QColor(0, 0, 0)) : QPen(Qt::NoPen));
    // Bars rise from y = 0 when 0 lies in the range; otherwise they rise from ymin, which is the
    // plot's bottom.
    const double y0 = MapY(std::max(0.0, ymin), plot, ymin, ymax);
    for (int i = 0; i < Count(); ++i) {
        const double cx = MapX(xs_[std::size_t(i)], plot, xmin, xmax);
        const double y = MapY(ys_[std::size_t(i)], plot, ymin, ymax);
        // Points added with clTeeColor take the series colour as it is when drawn.
        const TColor c = colors_[std::size_t(i)] == clTeeColor ? color_ : colors_[std::size_t(i)];
        p->setBrush(ToQColor(c));
        // Using the smaller y as the top lets a negative value draw downward from the baseline
        // with a positive height.
        p->drawRect(QRectF(cx - bw / 2, std::min(y, y0), bw, std::fabs(y0 - y)));
    }
}

TLineSeries::TLineSeries(TComponent* AOwner) : TChartSeries(AOwner) {}

void TLineSeries::SetPointerVisible(bool v)
{
    pointerVisible_ = v;
    Changed();
}

void TLineSeries::Draw(QPainter* p, const TRect& plot, double xmin, double xmax, double ymin, double ymax)
{
    p->setPen(QPen(ToQColor(color_), 1));
    // Segments join points in the order they were stored, not sorted by x.
    for (int i = 1; i < Count(); ++i) {
        p->drawLine(QPointF(MapX(xs_[std::size_t(i - 1)], plot, xmin, xmax), MapY(ys_[std::size_t(i - 1)], plot, ymin, ymax)),
                    QPointF(MapX(xs_[std::size_t(i)], plot, xmin, xmax), MapY(ys_[std::size_t(i)], plot, ymin, ymax)));
    }
    // Each pointer is a 4-by-4 square centred on its point.
    if (pointerVisible_)
        for (int i = 0; i < Count(); ++i)
            p->drawRect(QRectF(MapX(xs_[std::size_t(i)], plot, xmin, xmax) - 2, MapY(ys_[std::size_t(i)], plot, ymin, ymax) - 2, 4, 4));
}

// ---------------------------------------------------------------- chart

TChart::TChart(TComponent* AOwner) : TCustomControl(AOwner), leftAxis_(this), bottomAxis_(this)
{
    width_ = 400;
    height_ = 250;
    color_ = clBtnFace;
}

TChart::~TChart()
{
    DetachWidget();
    // Nulling each link keeps a series' later destructor or SetParentChart from calling back into
    // this deleted chart.
    for (TChartSeries* s : series_) s->chart_ = nullptr;
    series_.clear();
}

void TChart::AddSeries(TChartSeries* s)
{
    // Null and duplicate series are ignored, so a series appears in the list at most once.
    if (!s || std::find(series_.begin(), series_.end(), s) != series_.end()) return;
    series_.push_back(s);
    s->chart_ = this;
    SeriesChanged();
}

void TChart::RemoveSeries(TChartSeries* s)
{
    series_.erase(std::remove(series_.begin(), series_.end(), s), series_.end());
    if (s) s->chart_ = nullptr;
    SeriesChanged();
}

void TChart::SeriesChanged()
{
    // While disabled, changes only update state. SetEnabled(true) invalidates, so everything
    // changed in between appears in one repaint.
    if (!IsDestroying() && enabled_) Invalidate();
}

void TChart::SetTitleVisible(bool v)
{
    titleVisible_ = v;
    SeriesChanged();
}
void TChart::SetTitleText(const String& s)
{
    titleText_ = s;
    SeriesChanged();
}
void TChart::SetLegendVisible(bool v)
{
    legendVisible_ = v;
    SeriesChanged();
}
void TChart::SetView3D(bool v)
{
    view3D_ = v;
    SeriesChanged();
}
void TChart::SetBackWallColor(TColor c)
{
    backWallColor_ = c;
    // Giving a colour also makes the back wall opaque, so the colour shows.
    backWallTransparent_ = false;
    SeriesChanged();
}
void TChart::SetBackWallTransparent(bool v)
{
    backWallTransparent_ = v;
    SeriesChanged();
}

void TChart::SetEnabled(bool e)
{
    TCustomControl::SetEnabled(e);
    if (e) Invalidate();
}

TRect TChart::PlotRect() const
{
    const int top = titleVisible_ && !titleText_.empty() ? 20 : 6;
    // The left margin is 40 when axis labels show, and the bottom margin is 20 when the bottom
    // axis shows. A 400-by-250 chart with a title and both axes gives a plot from (40, 20) to
    // (394, 230).
    return Rect(leftAxis_.Visible() && leftAxis_.Labels() ? 40 : 6, top, width_ - 6, height_ - (bottomAxis_.Visible() ? 20 : 6));
}

void TChart::Paint()
{
    QPainter* p = canvas_.Painter();
    if (!p) return;
    p->fillRect(QRect(0, 0, width_, height_), ToQColor(color_));
    const TRect plot = PlotRect();
    // When the control is too small for a plot, only the background is drawn.
    if (plot.Width() <= 0 || plot.Height() <= 0) return;
    if (!backWallTransparent_) p->fillRect(QRect(plot.Left, plot.Top, plot.Width(), plot.Height()), ToQColor(backWallColor_));
    p->setFont(font_->ToQFont());
    if (titleVisible_ && !titleText_.empty())
        p->drawText(QRect(0, 2, width_, 16), Qt::AlignCenter, QString::fromStdString(titleText_));
    // Ranges over every active series.
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    bool any = false, bars = false;
    for (TChartSeries* s : series_) {
        if (!s->Active()) continue;
        bars = bars || dynamic_cast<TBarSeries*>(s);
        for (int i = 0; i < s->Count(); ++i) {
            const double x = s->XValue(i), y = s->YValue(i);
            // The first point seeds all four limits, so the 0 to 1 defaults survive only when no
            // active series has points.
            if (!any) {
                xmin = xmax = x;
                ymin = ymax = y;
                any = true;
            }
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    }
    // Bars sit centred on their x, so half a unit is added on each side to keep the outer bars
    // inside the plot: bars at 0, 1 and 2 give -0.5 to 2.5. ymin is pulled down to 0 so bars have
    // a baseline.
    if (bars) {
        xmin -= 0.5;
        xmax += 0.5;
        ymin = std::min(ymin, 0.0);
    }
    // Fixed limits replace the computed ones end by end, after the bar padding.
    if (!leftAxis_.AutomaticMinimum()) ymin = leftAxis_.Minimum();
    if (!leftAxis_.AutomaticMaximum()) ymax = leftAxis_.Maximum();
    if (!bottomAxis_.AutomaticMinimum()) xmin = bottomAxis_.Minimum();
    if (!bottomAxis_.AutomaticMaximum()) xmax = bottomAxis_.Maximum();
    // A positive span keeps MapX and MapY from dividing by zero. A single point with y 5 gives the
    // range 5 to 6.
    if (ymax <= ymin) ymax = ymin + 1;
    if (xmax <= xmin) xmax = xmin + 1;
    p->save();
    // The clip is one pixel larger so lines on the right and bottom edges still show. save and
    // restore keep the clip off the axis lines drawn afterward.
    p->setClipRect(QRect(plot.Left, plot.Top, plot.Width() + 1, plot.Height() + 1));
    for (TChartSeries* s : series_)
        if (s->Active()) s->Draw(p, plot, xmin, xmax, ymin, ymax);
    p->restore();
    p->setPen(QColor(0, 0, 0));
    if (leftAxis_.Visible()) p->drawLine(plot.Left, plot.Top, plot.Left, plot.Bottom);
    if (bottomAxis_.Visible()) p->drawLine(plot.Left, plot.Bottom, plot.Right, plot.Bottom);
}
