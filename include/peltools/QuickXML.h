// XML helpers over TinyXML's document classes.
//
// TinyXML's classes (TiXmlDocument, TiXmlElement, TiXmlNode, TiXmlAttribute,
// TiXmlText, TiXmlComment, TiXmlDeclaration, TiXmlUnknown, TiXmlHandle,
// TiXmlPrinter, TiXmlVisitor) are part of this library's interface: a host that
// includes this header uses them directly. On top of them the library adds
//  - QuickXML, which reads attribute values, element texts and node values as
//    wide (UTF-16) or code-page text and writes wide text as UTF-8;
//  - LoadFile and SaveFile by wide path, as free functions taking the document
//    first (the installed TinyXML cannot be given new members).
//
// Texts inside documents are UTF-8. Code-page text is the narrow encoding of
// the process's LC_CTYPE locale; wide text is UTF-16 (see Convert.h).
#pragma once

#include <peltools/Export.h>
#include <tinyxml.h>

#include <string>

/// Result holder for reading texts out of TinyXML nodes.
///
/// Each get member empties the object's previous result, rebuilds it from the
/// XML text and returns a pointer into the object; the pointer stays valid
/// until the next call on the same object or its destruction. One object is
/// used by one thread at a time; the static members are reentrant.
class PELTOOLS_API QuickXML {
 public:
  QuickXML();
  /// Copies the other's wide result only, normalised as a path (like the
  /// FileName copy constructor): a result "a\\b" is copied as "a/b".
  QuickXML(const QuickXML& other);
  /// Copies all of the other's results unchanged.
  QuickXML& operator=(const QuickXML& other);
  ~QuickXML();

  // ---- Reading -----------------------------------------------------------
  // A null element or node, a missing attribute or a missing text gives the
  // empty text. The XML text is read as UTF-8.

  /// The value of attribute `name` (UTF-8 name) of e, as UTF-16.
  ///   <p n="\xc3\xa4"/>, "n" => L"\u00e4";   null e => L"";   "missing" => L"".
  const wchar_t* getAttributW(TiXmlElement* e, const char* name);
  /// The same value as code-page text.
  ///   de_DE.ISO-8859-1: <p n="\xc3\xa4"/>, "n" => "\xe4";   C locale => "?".
  const char* getAttribut(TiXmlElement* e, const char* name);

  /// The element's text (TiXmlElement::GetText) as UTF-16 or code-page text.
  ///   <t>abc</t> => L"abc";   <t/> => L"";   <t><b/>x</t> => L"".
  const wchar_t* getTextW(TiXmlElement* e);
  const char* getText(TiXmlElement* e);

  /// The node's value (TiXmlNode::Value): an element's tag name, a text's
  /// text, a document's file name.   <scan/> => L"scan".
  const wchar_t* getValueW(TiXmlNode* n);
  const char* getValue(TiXmlNode* n);
  const wchar_t* getValueW(TiXmlElement* e);
  const char* getValue(TiXmlElement* e);

  // ---- Writing -----------------------------------------------------------

  /// Sets attribute name to value on e; nothing when e, name or value is null.
  /// Wide names and values are written as UTF-8; narrow ones are taken to be
  /// UTF-8 already and written byte for byte.
  ///   (e, "n", L"\u00e4") => n="\xc3\xa4";   (e, "n", "\xe4") => n="\xe4".
  static void setAttributeUTF8(TiXmlElement* e, const char* name, const char* value);
  static void setAttributeUTF8(TiXmlElement* e, const char* name, const wchar_t* value);
  static void setAttributeUTF8(TiXmlElement* e, const wchar_t* name, const char* value);
  static void setAttributeUTF8(TiXmlElement* e, const wchar_t* name, const wchar_t* value);

  /// A new text node holding the UTF-8 text unchanged; null => an empty text.
  /// The caller owns the node (normally it links it into an element with
  /// LinkEndChild, which takes it over).   "\xc3\xa4" => "\xc3\xa4".
  static TiXmlText* setXMLTextUTF8(const char* text);
  /// A new text node holding the wide text as UTF-8; null => an empty text.
  ///   L"\u00e4" => "\xc3\xa4".
  static TiXmlText* setXMLTextUTF8(const wchar_t* text);

 private:
  std::wstring wide_;     // the wide result
  std::wstring scratch_;  // kept for parity with FileName's buffers
  std::string narrow_;    // the code-page result
};

/// Loads doc from the file at the wide path (UTF-16). The document's value
/// (its file name) becomes the path as code-page text. The file is read in
/// byte mode and parsed with the given encoding. When it cannot be opened
/// (or path is null) the document's error is set to 2 ("Failed to open file")
/// and the result is false; otherwise the result is TinyXML's load result.
///   LoadFile(doc, L"/data/\u00e4.xml") => true, doc.Value() == the path;
///   LoadFile(doc, L"/no/such.xml") => false, doc.ErrorId() == 2.
PELTOOLS_API bool LoadFile(TiXmlDocument& doc, const wchar_t* path,
                           TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

/// Writes doc to the file at the wide path (UTF-16), replacing it. False when
/// the file cannot be opened (or path is null), or when writing or closing it
/// fails, so a document that did not reach the disk is never reported saved.
///   SaveFile(doc, L"/tmp/\u00e4.xml") => true;   SaveFile(doc, L"/dev/full") => false.
PELTOOLS_API bool SaveFile(const TiXmlDocument& doc, const wchar_t* path);
