#pragma once
// The instrument slider: a vertical slider with an integer step (Digit)
// between DigitalFrom and DigitalTo and a float Value between ValueFrom and
// ValueTo:
//   value = ValueFrom + (step - DigitalFrom) * (ValueTo - ValueFrom) / (DigitalTo - DigitalFrom)
// A value set on another step than the current one (the nearest step) is
// clamped, snapped to that step and runs OnValueChange, also when the
// program sets it; a value within the current step is kept as set (only
// clamped) and runs nothing. Setting Digit runs OnValueChange when the step
// changes. Changing DigitalFrom, DigitalTo or ValueTo keeps the value, even
// outside the new range, recomputes the step and runs nothing. A ValueFrom
// of 0 is kept as 0.000001. Nothing runs while the window is being built.
// Worked by mouse (drag, click on the scale), wheel, Page Up/Down, the
// arrows, Home (first step) and End (last step); OnValueChanged follows the
// end of a user change.
#include "platform/vcl/Controls.h"

class TAbVSlider : public TCustomControl {
public:
    explicit TAbVSlider(TComponent* AOwner);
    ~TAbVSlider() override;

    double Value() const { return value_; }
    void SetValue(double v);
    int Digit() const { return digit_; }
    void SetDigit(int step);
    double ValueFrom() const { return valueFrom_; }
    void SetValueFrom(double v);
    double ValueTo() const { return valueTo_; }
    void SetValueTo(double v);
    int DigitalFrom() const { return digitalFrom_; }
    void SetDigitalFrom(int v);
    int DigitalTo() const { return digitalTo_; }
    void SetDigitalTo(int v);
    // The value of a step, and the nearest step of a value (clamped).
    double ValueOfStep(int step) const;
    int StepOfValue(double v) const;

    // Texts: caption ("Exposure(s)"), unit ("Sec"), value and scale formats
    // in the class library's number format ("#0.000").
    String SignalName() const { return signalName_; }
    void SetSignalName(const String& s);
    String Unit() const { return unit_; }
    void SetUnit(const String& s);
    String ValueFormat() const { return valueFormat_; }
    void SetValueFormat(const String& s);
    String ScaleFormat() const { return scaleFormat_; }
    void SetScaleFormat(const String& s);
    int ScaleSteps() const { return scaleSteps_; }
    void SetScaleSteps(int n);
    int ScaleSubSteps() const { return scaleSubSteps_; }
    void SetScaleSubSteps(int n);
    bool ShowValue() const { return showValue_; }
    void SetShowValue(bool v);

    // Colours (Color() is the face; Font() the caption's font).
    TColor BevelOuterColor() const { return bevelOuterColor_; }
    void SetBevelOuterColor(TColor c);
    TColor TrenchColor() const { return trenchColor_; }
    void SetTrenchColor(TColor c);
    TColor ScaleColor() const { return scaleColor_; }
    void SetScaleColor(TColor c);
    TColor ScaleFontColor() const { return scaleFontColor_; }
    void SetScaleFontColor(TColor c);
    TColor PointerColor() const { return pointerColor_; }
    void SetPointerColor(TColor c);
    TColor FocusColor() const { return focusColor_; }
    void SetFocusColor(TColor c);
    TColor NonFocusColor() const { return nonFocusColor_; }
    void SetNonFocusColor(TColor c);

    TNotifyEvent OnValueChange;
    TNotifyEvent OnValueChanged;

    // Layer use: input and drawing.
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void UserStep(int step, bool finished);  // a user move to a step
    void UserKey(WORD key);
    void UserWheel(int delta);
    void UserPress(int y);
    void UserDrag(int y);
    void UserRelease();
    // Geometry of the track (client coordinates).
    int TrackTop() const;
    int TrackBottom() const;
    int StepAtY(int y) const;
    int YOfStep(int step) const;

private:
    void StepChanged(bool fromCode);
    int Clamp(int step) const;
    double ClampValue(double v) const;
    double value_ = 0.000001;
    int digit_ = 0;
    double valueFrom_ = 0.000001;
    double valueTo_ = 100.0;
    int digitalFrom_ = 0;
    int digitalTo_ = 100;
    String signalName_;
    String unit_;
    String valueFormat_ = "##0.0";
    String scaleFormat_ = "##0";
    int scaleSteps_ = 5;
    int scaleSubSteps_ = 5;
    bool showValue_ = true;
    TColor bevelOuterColor_ = clBtnFace;
    TColor trenchColor_ = clNavy;
    TColor scaleColor_ = clNavy;
    TColor scaleFontColor_ = clNavy;
    TColor pointerColor_ = clLime;
    TColor focusColor_ = clBlue;
    TColor nonFocusColor_ = clYellow;
    bool dragging_ = false;
    bool userChanged_ = false;
};
