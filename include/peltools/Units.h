// Length units: the unit classes, the unit registry PelUnits and the global
// registry `units`.
//
// Lengths cross every interface of the library as doubles in metres. A unit
// converts metres to numbers of its display unit and back, writes a length as
// text and reads user-typed text back into metres. Each unit has a companion
// small unit for short lengths (millimetres beside metres, inches beside feet
// and inches).
//
// Texts: every narrow text taken or returned here is plain ASCII. Numbers are
// always written and read with "." as the decimal point, whatever the C
// locale (LC_NUMERIC) of the host says.
//
// Lengths a layout cannot show: the decimal layouts write every length as
// printf's "%.*f" does, huge ones with all their digits ("1e12 m" =>
// "1000000000000.0000 m") and non-finite ones as "inf", "-inf", "nan" (or
// printf's "-nan") followed by the symbol as usual. The layouts of whole
// feet or inches (feet and inches, feet and fractional inches, inch
// fraction) show lengths whose whole feet (inches) stay below 2^53, where a
// double still holds every whole number; a longer or non-finite length is
// written in the decimal form of the main unit with its symbol, whatever
// withUnit says in the feet layouts, as withUnit says in the inch fraction:
// 1e300 m => "3280839895013123...0000.0000 ft", infinity => "inf ft",
// NaN => "nan ft". No text ever shows a whole number cut to the int range.
//
// Returned text pointers of the formatting members point into the unit's own
// textBuffer and stay valid until the next formatting call on the same unit or
// its destruction. Nothing here locks: use a unit (and the registry) from one
// thread at a time.
#pragma once

#include <peltools/Export.h>

#include <string>
#include <vector>

/// Abstract base of all length units.
///
/// Copy construction and assignment copy all state, textBuffer included.
class PELTOOLS_API PelUnit {
 public:
  /// Layout in which a unit shows a length.
  enum eFormat {
    eDecimal = 0,       ///< a decimal number of the main unit: 1.2346 m
    eFeetInch = 1,      ///< whole feet followed by inches: 1' 6.0000''
    eInchFraction = 2,  ///< whole inches and a binary fraction: 5 1/2
  };

  PelUnit(const PelUnit&) = default;
  PelUnit& operator=(const PelUnit&) = default;

  /// Display name of the unit, also its key in a registry: "Meter".
  virtual const char* Name() const = 0;
  /// Symbol of the main unit: "m", "in", "ft".
  virtual const char* Unit() const = 0;
  /// Unit() as wide text.
  virtual const wchar_t* UnitW() const = 0;
  /// Symbol of the small unit: "mm" for metres, "in" for all others.
  virtual const char* UnitSmall() const = 0;
  /// UnitSmall() as wide text.
  virtual const wchar_t* UnitSmallW() const = 0;

  /// Metres to a number of the main unit. Feet: 0.3048 => 0.9999999999999999.
  virtual double fromMeter(double meters) const = 0;
  /// Metres to a number of the small unit. Feet: 0.0254 => 1 (inches).
  virtual double smallFromMeter(double meters) const = 0;
  /// Reads text typed in the main unit; the result is in metres, 0 when the
  /// text holds no number. Inch: "5 1/2 in" => 0.1397; feet and inches:
  /// "5' 6''" => 1.6764; metre: "abc" => 0.
  virtual double toMeter(const std::string& text) const = 0;
  /// A number of the main unit to metres. Feet: 1 => 0.3048.
  virtual double toMeter(double value) const = 0;

  /// Reads text typed in the main unit strictly: true, with meters set, when
  /// the whole text (spaces and tabs around it aside) is one length in the
  /// forms of the unit; false, with meters 0 and leftOver (when not null)
  /// the part of the text from where it stops fitting, otherwise ("" for an
  /// empty text, the whole text when the length is beyond what a double
  /// holds). Numbers have "." as decimal point whatever the locale and may
  /// have an exponent; "inf" and "nan" are no numbers. A leading "-" or "+"
  /// is the sign of the whole length. The forms, by the unit's kind:
  ///  - metric units (Unit() "m", "mm", "cm", "km"): a number, then
  ///    optionally a unit m, mm, cm or km (any case), which then decides:
  ///    in metres "1500mm" => 1.5;
  ///  - inch units (Unit() "in"): a number or a fraction "5 1/2", "1/2", then
  ///    optionally in, '' or "; as the inch fraction writes it, the fraction
  ///    adds to a negative whole number: "-5 1/2" => -4.5 in;
  ///  - feet (Unit() "ft", decimal): a number, then optionally ft or ';
  ///  - feet and inches (getFormat() eFeetInch): feet with a mark (ft or ')
  ///    and optionally inches, joined by a hyphen or not ("5' 6''", "5ft 6in",
  ///    "5'-6 1/2\""), feet and inches without marks ("5 6", "5 6 1/2"),
  ///    feet alone ("5", "5'") or inches alone with their mark ("6''", "6in").
  ///    Typed inches are 0.0254 m each, the feet take the unit's factor.
  /// A fraction dividing by zero is refused.
  ///   Metre: "3,5 m" => false, ",5 m" left over;  "abc" => false, "abc";
  ///   feet: "12ft 6in" => false, "6in";  feet and inches: "12ft 6in" => 3.81;
  ///   inch: "5 1/2\"" => 0.1397;  "5 1/0" => false, "/0".
  bool toMeterStrict(const std::string& text, double& meters,
                     std::string* leftOver = nullptr) const;
  /// A number of the small unit to metres. Feet: 12 => 0.3048.
  virtual double smallToMeter(double value) const = 0;
  /// Reads text typed in the small unit (millimetres for metres, inches for
  /// all others); the result is in metres. Feet: "6 1/2" => 0.1651.
  virtual double smallToMeter(const std::string& text) const = 0;

  /// Writes metres as text in the main unit, with the unit symbol when
  /// withUnit is true (the feet-and-inches layouts write their marks always
  /// and ignore withUnit). The text lives in textBuffer (at most 1023
  /// characters; a longer text is cut there).
  /// Metre: (1.234567, true) => "1.2346 m"; feet and inches: (0.4572, false)
  /// => "1' 6.0000''"; inch fraction: (0.1397, true) => "5 1/2 in".
  virtual const char* fromMeterToString(double meters, bool withUnit) = 0;
  /// Writes metres as text in the small unit, like fromMeterToString.
  /// Metre: (1.234567, true) => "1234.5670 mm"; feet: (1.0, true) => "39.370 in".
  virtual const char* fromMeterToStringSmall(double meters, bool withUnit) = 0;

  /// The unit's validator pattern: empty for most units, " " for the inch
  /// fraction.
  virtual const char* getValidatorRegEx() const = 0;
  /// The layout in which the unit shows a length.
  virtual eFormat getFormat() const = 0;
  /// Decimal places shown for the small unit.
  virtual int precisionSmall() const = 0;
  /// Name of the setting under which a host may keep the unit's number of
  /// decimals: "DigMeter". Valid as long as the unit.
  virtual const char* digitsKey() const;

  /// Units are owned and destroyed through PelUnit pointers by registries.
  virtual ~PelUnit();

  /// Decimal places shown for the main unit.
  int precision() const { return precisionValue; }
  /// Sets the decimal places of the main unit, unchecked; a negative count
  /// formats like printf's "%.*f" does with one (6 decimals).
  void setPrecision(int digits) { precisionValue = digits; }

 protected:
  /// An empty digits key and precision 0.
  constexpr PelUnit() noexcept : textBuffer{}, digitsKeyText(""), precisionValue(0) {}
  /// A unit with its digits key and default precision.
  constexpr PelUnit(const char* digitsKey, int defaultPrecision)
      : textBuffer{}, digitsKeyText(digitsKey), precisionValue(defaultPrecision) {}

  /// Text last produced by a formatting member, zero-terminated.
  char textBuffer[1024];

 private:
  // Always a literal of a unit's constructor; a plain pointer keeps every unit
  // constant-initialisable with every compiler and standard library.
  const char* digitsKeyText;
  int precisionValue;
};

/// Metres, with millimetres as small unit. Name "Meter", digits key
/// "DigMeter", precision 4, small precision 1 (the millimetre text uses the
/// main precision all the same: 1.234567 => "1234.5670 mm").
class PELTOOLS_API PelUnitMeter : public PelUnit {
 public:
  constexpr PelUnitMeter() : PelUnit("DigMeter", 4) {}
  PelUnitMeter(const PelUnitMeter&) = default;
  PelUnitMeter& operator=(const PelUnitMeter&) = default;
  ~PelUnitMeter() override;

  using PelUnit::smallToMeter;
  using PelUnit::toMeter;

  const char* Name() const override;
  const char* Unit() const override;
  const wchar_t* UnitW() const override;
  const char* UnitSmall() const override;
  const wchar_t* UnitSmallW() const override;
  double fromMeter(double meters) const override;
  double smallFromMeter(double meters) const override;
  /// "12.5 m" => 12.5 (reading stops at the space), "abc" => 0.
  double toMeter(const std::string& text) const override;
  double toMeter(double value) const override;
  double smallToMeter(double value) const override;
  /// Millimetres: "1234 mm" => 1.234.
  double smallToMeter(const std::string& text) const override;
  const char* fromMeterToString(double meters, bool withUnit) override;
  const char* fromMeterToStringSmall(double meters, bool withUnit) override;
  const char* getValidatorRegEx() const override;
  eFormat getFormat() const override;
  int precisionSmall() const override;

 protected:
  constexpr PelUnitMeter(const char* digitsKey, int defaultPrecision)
      : PelUnit(digitsKey, defaultPrecision) {}
};

/// Millimetres, centimetres and kilometres: decimal lengths in a multiple of
/// the metre, with millimetres as small unit, read and written as
/// PelUnitMeter does in its own unit (precision 4, the millimetre text in the
/// main precision). Not in the registry's list; a host creates them itself.
///   Millimetre: (1.2345, true) => "1234.5000 mm";  toMeter("1500") => 1.5.
///   Kilometre: (1500.0, true) => "1.5000 km";  toMeterStrict("250 m") => 250.
class PELTOOLS_API PelUnitMillimeter : public PelUnitMeter {
 public:
  /// Name "Millimetre", digits key "DigMillimeter", Unit() "mm".
  constexpr PelUnitMillimeter() : PelUnitMeter("DigMillimeter", 4) {}
  ~PelUnitMillimeter() override;
  using PelUnitMeter::toMeter;
  const char* Name() const override;
  const char* Unit() const override;
  const wchar_t* UnitW() const override;
  double fromMeter(double meters) const override;
  double toMeter(const std::string& text) const override;
  double toMeter(double value) const override;
};

class PELTOOLS_API PelUnitCentimeter : public PelUnitMeter {
 public:
  /// Name "Centimetre", digits key "DigCentimeter", Unit() "cm".
  constexpr PelUnitCentimeter() : PelUnitMeter("DigCentimeter", 4) {}
  ~PelUnitCentimeter() override;
  using PelUnitMeter::toMeter;
  const char* Name() const override;
  const char* Unit() const override;
  const wchar_t* UnitW() const override;
  double fromMeter(double meters) const override;
  double toMeter(const std::string& text) const override;
  double toMeter(double value) const override;
};

class PELTOOLS_API PelUnitKilometer : public PelUnitMeter {
 public:
  /// Name "Kilometre", digits key "DigKilometer", Unit() "km".
  constexpr PelUnitKilometer() : PelUnitMeter("DigKilometer", 4) {}
  ~PelUnitKilometer() override;
  using PelUnitMeter::toMeter;
  const char* Name() const override;
  const char* Unit() const override;
  const wchar_t* UnitW() const override;
  double fromMeter(double meters) const override;
  double toMeter(const std::string& text) const override;
  double toMeter(double value) const override;
};

/// Inches, also as small unit. Name "Inch", digits key "DigInch", precision 2,
/// small precision 3. (0.127, true) => "5.00 in".
class PELTOOLS_API PelUnitInch : public PelUnit {
 public:
  PelUnitInch() : PelUnit("DigInch", 2) {}
  PelUnitInch(const PelUnitInch&) = default;
  PelUnitInch& operator=(const PelUnitInch&) = default;
  ~PelUnitInch() override;

  using PelUnit::smallToMeter;
  using PelUnit::toMeter;

  const char* Name() const override;
  const char* Unit() const override;
  const wchar_t* UnitW() const override;
  const char* UnitSmall() const override;
  const wchar_t* UnitSmallW() const override;
  double fromMeter(double meters) const override;
  double smallFromMeter(double meters) const override;
  /// The inch reader: unit word "in" and a double quote are dropped, a whole
  /// number and a fraction are added. "5 1/2 in" => 5.5 in, "-5 1/2" =>
  /// -4.5 in (the fraction adds to the whole number), "5 1/0" => 0.
  double toMeter(const std::string& text) const override;
  double toMeter(double value) const override;
  double smallToMeter(double value) const override;
  double smallToMeter(const std::string& text) const override;
  const char* fromMeterToString(double meters, bool withUnit) override;
  const char* fromMeterToStringSmall(double meters, bool withUnit) override;
  const char* getValidatorRegEx() const override;
  eFormat getFormat() const override;
  int precisionSmall() const override;

 protected:
  PelUnitInch(const char* digitsKey, int defaultPrecision) : PelUnit(digitsKey, defaultPrecision) {}
};

/// Whole inches with a binary fraction. Name "Inch fraction", digits key
/// "DigInchFraction", precision 2. Both text layouts are the fraction:
/// (0.1397, true) => "5 1/2 in", (0.127, false) => "5".
class PELTOOLS_API PelUnitInchFraction : public PelUnitInch {
 public:
  PelUnitInchFraction() : PelUnitInch("DigInchFraction", 2), fractionText(), denominatorLimit(33) {}
  PelUnitInchFraction(const PelUnitInchFraction&) = default;
  PelUnitInchFraction& operator=(const PelUnitInchFraction&) = default;
  ~PelUnitInchFraction() override;

  const char* Name() const override;
  const char* fromMeterToString(double meters, bool withUnit) override;
  const char* fromMeterToStringSmall(double meters, bool withUnit) override;
  const char* getValidatorRegEx() const override;
  eFormat getFormat() const override;

  /// Writes x inches as the floor of x and the nearest fraction with a
  /// power-of-two denominator below the denominator limit (33: halves to
  /// 32nds) into fractionText; the fraction is left out when x is within
  /// 1/64 of a whole number. 0.3 => "0 5/16", 5.99 => "6", -1.5 => "-2 1/2"
  /// (the fraction adds to the floor).
  void calchFraction(double inches);

  /// Result of the last calchFraction.
  std::string fractionText;

 protected:
  /// Exclusive upper bound of the fraction denominators.
  int denominatorLimit;
};

/// International feet, with inches as small unit. Name "Feet", digits key
/// "DigFoot", precision 4, small precision 3. (1.0, true) => "3.2808 ft".
class PELTOOLS_API PelUnitFoot : public PelUnit {
 public:
  PelUnitFoot() : PelUnit("DigFoot", 4) {}
  PelUnitFoot(const PelUnitFoot&) = default;
  PelUnitFoot& operator=(const PelUnitFoot&) = default;
  ~PelUnitFoot() override;

  using PelUnit::smallToMeter;
  using PelUnit::toMeter;

  const char* Name() const override;
  const char* Unit() const override;
  const wchar_t* UnitW() const override;
  const char* UnitSmall() const override;
  const wchar_t* UnitSmallW() const override;
  double fromMeter(double meters) const override;
  double smallFromMeter(double meters) const override;
  /// The foot reader: the first "ft" and the first "'" are dropped.
  /// "12 ft" => 12 ft, "12'" => 12 ft, "1'2" => 12 ft.
  double toMeter(const std::string& text) const override;
  double toMeter(double value) const override;
  double smallToMeter(double value) const override;
  /// Inches, 0.0254 m each: "6 1/2" => 0.1651.
  double smallToMeter(const std::string& text) const override;
  const char* fromMeterToString(double meters, bool withUnit) override;
  const char* fromMeterToStringSmall(double meters, bool withUnit) override;
  const char* getValidatorRegEx() const override;
  eFormat getFormat() const override;
  int precisionSmall() const override;

 protected:
  PelUnitFoot(const char* digitsKey, int defaultPrecision) : PelUnit(digitsKey, defaultPrecision) {}
};

/// Whole feet and decimal inches. Name "Feet and Inches", digits key
/// "DigFootInch", precision 4 (the decimals of the inches).
/// (0.4572) => "1' 6.0000''", (-0.1524) => "-0' 6.0000''". Inches that round
/// to 12 at the precision are one more foot: (0.3048) => "1' 0.0000''"
/// (0.9999999999999999 ft), (3.048) => "10' 0.0000''".
class PELTOOLS_API PelUnitFootInch : public PelUnitFoot {
 public:
  PelUnitFootInch() : PelUnitFoot("DigFootInch", 4) {}
  PelUnitFootInch(const PelUnitFootInch&) = default;
  PelUnitFootInch& operator=(const PelUnitFootInch&) = default;
  ~PelUnitFootInch() override;

  using PelUnitFoot::toMeter;

  const char* Name() const override;
  /// The feet-and-inches reader: "5' 6''", "5'-6''", "5 6" and "5ft 6in" all
  /// give 5 ft 6 in; "5' 6 1/2''" => 5 ft 6.5 in; a leading "-" negates the
  /// whole length: "-5 6" => -(5 ft 6 in). "5'" => 5 ft, "6''" => 6 in.
  double toMeter(const std::string& text) const override;
  const char* fromMeterToString(double meters, bool withUnit) override;
  eFormat getFormat() const override;

 protected:
  PelUnitFootInch(const char* digitsKey, int defaultPrecision)
      : PelUnitFoot(digitsKey, defaultPrecision) {}
};

/// Whole feet and fractional inches. Name "Feet and Inches fraction", digits
/// key "DigFootFraction", precision 4; the small precision follows the
/// precision. Both text layouts are "feet inches fraction" without marks:
/// (0.4699) => "1 6 1/2", (-0.1524) => "-0 6"; 12 inches (within 1/64) are
/// one more foot: (0.3048) => "1 0".
class PELTOOLS_API PelUnitFootFraction : public PelUnitFootInch {
 public:
  PelUnitFootFraction() : PelUnitFootInch("DigFootFraction", 4) {}
  PelUnitFootFraction(const PelUnitFootFraction&) = default;
  PelUnitFootFraction& operator=(const PelUnitFootFraction&) = default;
  ~PelUnitFootFraction() override;

  const char* Name() const override;
  const char* fromMeterToString(double meters, bool withUnit) override;
  const char* fromMeterToStringSmall(double meters, bool withUnit) override;
  int precisionSmall() const override;
};

/// US survey feet (1200/3937 m). Name "USSurveyFeet", digits key
/// "DigSurveyFoot", precision 4. 1200 m => 3937 ft exactly.
class PELTOOLS_API PelUnitUSSurveyFoot : public PelUnitFoot {
 public:
  PelUnitUSSurveyFoot() : PelUnitFoot("DigSurveyFoot", 4) {}
  PelUnitUSSurveyFoot(const PelUnitUSSurveyFoot&) = default;
  PelUnitUSSurveyFoot& operator=(const PelUnitUSSurveyFoot&) = default;
  ~PelUnitUSSurveyFoot() override;

  using PelUnitFoot::toMeter;

  const char* Name() const override;
  double fromMeter(double meters) const override;
  double toMeter(double value) const override;
};

/// US survey feet and decimal inches. Name "USSurveyFeet and Inch", digits
/// key "DigSurveyFootInch", precision 4. The feet use the survey factor, the
/// inches typed in text are 0.0254 m each.
class PELTOOLS_API PelUnitUSSurveyFootInch : public PelUnitFootInch {
 public:
  PelUnitUSSurveyFootInch() : PelUnitFootInch("DigSurveyFootInch", 4) {}
  PelUnitUSSurveyFootInch(const PelUnitUSSurveyFootInch&) = default;
  PelUnitUSSurveyFootInch& operator=(const PelUnitUSSurveyFootInch&) = default;
  ~PelUnitUSSurveyFootInch() override;

  using PelUnitFootInch::toMeter;

  const char* Name() const override;
  double fromMeter(double meters) const override;
  double toMeter(double value) const override;
};

/// The metre unit that an empty registry answers with. It lives as long as
/// the library is loaded, is never in a registry's list and is destroyed
/// after `units`.
extern PELTOOLS_API PelUnitMeter fallbackMeter;

/// Registry of the units a user may choose from and which of them is current.
///
/// An empty registry (before Init) behaves as a metre registry through
/// fallbackMeter. Every unit object belongs to exactly one registry: copies
/// and assignment build units of their own.
class PELTOOLS_API PelUnits {
 public:
  /// Empty list, fallbackMeter current.
  constexpr PelUnits() noexcept : unitList(), current(&fallbackMeter) {}
  /// Six units of its own, with the unit named like other's current one
  /// current.
  PelUnits(const PelUnits& other);
  /// Resets the list as Init does (the target keeps its own unit objects)
  /// and selects the unit named like other's current one.
  PelUnits& operator=(const PelUnits& other);
  /// Makes fallbackMeter current and destroys every unit the registry made.
  virtual ~PelUnits();

  /// Fills the list: Meter, Inch, Feet, Feet and Inches, USSurveyFeet,
  /// USSurveyFeet and Inch (indexes 0 to 5), with their default precisions;
  /// selects metres, then the unit named name when name is not null. Returns
  /// the number of units, 6, also for an unknown name (metres stay current).
  /// The first Init makes the six units; a later one (and assignment) sets
  /// the same objects back to their defaults in place (precision, textBuffer),
  /// so pointers and references taken from the registry stay valid and point
  /// at the unit of the same index, and memory does not grow.
  /// nullptr => 6, "Meter" current; "Feet and Inches" => 6, that unit current.
  int Init(const char* name);
  /// Selects the first listed unit whose Name() equals name (case-sensitive,
  /// whole text). False, and nothing changes, for an unknown or null name.
  /// "Feet" => true; "feet" => false; "Inch fraction" => false (not listed).
  bool Change(const char* name);

  /// Name() of the current unit.
  const char* Current() const;
  /// The current unit; fallbackMeter before Init.
  PelUnit* CurrentPtr() const;
  /// Number of units in the list; 0 before Init.
  int Units() const;
  /// The unit at index i, or fallbackMeter when i is not below Units().
  PelUnit& operator[](unsigned int i) const;
  /// The metre unit (index 0); fallbackMeter while the list is empty.
  PelUnit& getMeterUnit() const;

  /// The current unit's precision().
  virtual int precision() const;
  /// The current unit's precisionSmall().
  virtual int precisionSmall() const;

  // The members below call the member of the same name on the current unit.
  // Returned texts live in the current unit's textBuffer.
  const char* Unit() const;
  const wchar_t* UnitW() const;
  const char* UnitSmall() const;
  const wchar_t* UnitSmallW() const;
  double fromMeter(double meters) const;
  double smallFromMeter(double meters) const;
  double toMeter(const std::string& text) const;
  double toMeter(double value) const;
  double smallToMeter(double value) const;
  double smallToMeter(const std::string& text) const;
  bool toMeterStrict(const std::string& text, double& meters,
                     std::string* leftOver = nullptr) const;
  const char* fromMeterToString(double meters, bool withUnit);
  const char* fromMeterToStringSmall(double meters, bool withUnit);
  PelUnit::eFormat getFormat() const;

 private:
  std::vector<PelUnit*> unitList;
  PelUnit* current;
};

/// The library's registry. Empty (a metre registry) until the host calls Init.
extern PELTOOLS_API PelUnits units;
