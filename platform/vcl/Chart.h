/*
 * Declares a chart control with a left and a bottom axis and any number of bar or line series.
 * Series store points in parallel vectors and draw themselves into the plot rectangle and ranges
 * that the chart hands them. The chart holds its series by pointer, and each series points back to
 * its chart. AddSeries, RemoveSeries and both destructors keep these two links in step. The axes
 * are members of the chart and report each change to it.
 */
#pragma once
// A minimal chart: bar and line series painted from their points.
#include <vector>

#include "platform/vcl/Controls.h"

// A point given this colour is drawn in its series' colour.
constexpr TColor clTeeColor = clDefault;

class TChart;

class TChartAxis : public TObject {
public:
    // The chart must outlive the axis, which holds as the chart keeps its axes as members.
    explicit TChartAxis(TChart* chart) : chart_(chart) {}
    bool Automatic() const { return automatic_; }
    void SetAutomatic(bool v);
    bool AutomaticMinimum() const { return autoMin_; }
    void SetAutomaticMinimum(bool v);
    bool AutomaticMaximum() const { return autoMax_; }
    void SetAutomaticMaximum(bool v);
    double Minimum() const { return min_; }
    void SetMinimum(double v);
    double Maximum() const { return max_; }
    void SetMaximum(double v);
    void SetMinMax(double lo, double hi);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool Labels() const { return labels_; }
    void SetLabels(bool v);

private:
    TChart* chart_;
    // Paint reads only autoMin_ and autoMax_. automatic_ records only the last SetAutomatic call.
    bool automatic_ = true, autoMin_ = true, autoMax_ = true;
    // These are used only at an end whose automatic flag is off.
    double min_ = 0, max_ = 0;
    bool visible_ = true, labels_ = true;
};

class TChartSeries : public TComponent {
public:
    explicit TChartSeries(TComponent* AOwner);
    ~TChartSeries() override;
    TChart* ParentChart() const { return chart_; }
    void SetParentChart(TChart* chart);
    // Adds a point at x = its index; returns the index.
    int Add(double value, const String& label = "", TColor color = clTeeColor);
    // Stores the point at the given x and returns its index; the label is not kept.
    int AddXY(double x, double y, const String& label = "", TColor color = clTeeColor);
    int AddY(double y, const String& label = "", TColor color = clTeeColor) { return Add(y, label, color); }
    void Clear();
    void Delete(int index);
    int Count() const { return int(ys_.size()); }
    // at() makes an out-of-range index throw std::out_of_range.
    double XValue(int i) const { return xs_.at(std::size_t(i)); }
    double YValue(int i) const { return ys_.at(std::size_t(i)); }
    TColor ValueColor(int i) const { return colors_.at(std::size_t(i)); }
    TColor SeriesColor() const { return color_; }
    void SetSeriesColor(TColor c);
    bool Active() const { return active_; }
    void SetActive(bool v);
    bool MarksVisible() const { return marksVisible_; }
    // This setter and the next two only store their value and ask for no repaint.
    void SetMarksVisible(bool v) { marksVisible_ = v; }
    String ValueFormat() const { return valueFormat_; }
    void SetValueFormat(const String& f) { valueFormat_ = f; }
    bool ShowInLegend() const { return showInLegend_; }
    void SetShowInLegend(bool v) { showInLegend_ = v; }

    // Layer use.
    virtual void Draw(QPainter* p, const TRect& plot, double xmin, double xmax, double ymin, double ymax) = 0;
    // Read-only views of the point vectors, in the same order as the indexes.
    const std::vector<double>& Xs() const { return xs_; }
    const std::vector<double>& Ys() const { return ys_; }

protected:
    void Changed();
    // Only TChart sets this, through its friendship, in AddSeries, RemoveSeries and its
    // destructor.
    TChart* chart_ = nullptr;
    // xs_, ys_ and colors_ always have the same length; every change to the points adds or removes
    // at the same index in all three.
    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<TColor> colors_;
    TColor color_ = clRed;
    bool active_ = true;
    bool marksVisible_ = false;
    String valueFormat_ = "#,##0.###";
    bool showInLegend_ = true;
    friend class TChart;
};

class TBarSeries : public TChartSeries {
public:
    explicit TBarSeries(TComponent* AOwner);
    int BarWidthPercent() const { return barWidthPercent_; }
    void SetBarWidthPercent(int p);
    bool BarPenVisible() const { return barPenVisible_; }
    void SetBarPenVisible(bool v);
    bool SideMargins() const { return sideMargins_; }
    void SetSideMargins(bool v);
    void Draw(QPainter* p, const TRect& plot, double xmin, double xmax, double ymin, double ymax) override;

private:
    // The share of one x-unit slot that a bar fills.
    int barWidthPercent_ = 70;
    bool barPenVisible_ = true;
    bool sideMargins_ = true;
};

class TLineSeries : public TChartSeries {
public:
    explicit TLineSeries(TComponent* AOwner);
    bool PointerVisible() const { return pointerVisible_; }
    void SetPointerVisible(bool v);
    void Draw(QPainter* p, const TRect& plot, double xmin, double xmax, double ymin, double ymax) override;

private:
    bool pointerVisible_ = false;
};

// Repaints after every change unless disabled (Enabled false holds the
// drawing, as the program does while it refills a series).
class TChart : public TCustomControl {
public:
    explicit TChart(TComponent* AOwner);
    ~TChart() override;
    int SeriesCount() const { return int(series_.size()); }
    // at() makes an index outside 0 to SeriesCount() - 1 throw.
    TChartSeries* Series(int i) const { return series_.at(std::size_t(i)); }
    void AddSeries(TChartSeries* s);
    void RemoveSeries(TChartSeries* s);
    // These pointers stay valid as long as the chart lives.
    TChartAxis* LeftAxis() { return &leftAxis_; }
    TChartAxis* BottomAxis() { return &bottomAxis_; }
    bool TitleVisible() const { return titleVisible_; }
    void SetTitleVisible(bool v);
    String TitleText() const { return titleText_; }
    void SetTitleText(const String& s);
    bool LegendVisible() const { return legendVisible_; }
    void SetLegendVisible(bool v);
    bool View3D() const { return view3D_; }
    void SetView3D(bool v);
    TColor BackWallColor() const { return backWallColor_; }
    void SetBackWallColor(TColor c);
    bool BackWallTransparent() const { return backWallTransparent_; }
    void SetBackWallTransparent(bool v);
    void SetEnabled(bool e) override;

    // Layer use.
    void Paint() override;
    // Public so that series and axes can ask for a repaint.
    void SeriesChanged();
    TRect PlotRect() const;

private:
    // The chart does not own these; it never deletes them and only unlinks them when it goes.
    std::vector<TChartSeries*> series_;
    TChartAxis leftAxis_;
    TChartAxis bottomAxis_;
    bool titleVisible_ = true;
    String titleText_;
    bool legendVisible_ = true;
    bool view3D_ = true;
    TColor backWallColor_ = clWhite;
    // Transparent by default, so backWallColor_ shows only after SetBackWallColor or after turning
    // this off.
    bool backWallTransparent_ = true;
};
