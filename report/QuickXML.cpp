// QuickXML's wide and code-page access to the UTF-8 text of a TinyXML
// document, and LoadFile and SaveFile, which open a document's file by its
// wide path through platform/fs.h.
#include <peltools/Convert.h>
#include <peltools/FileName.h>
#include <peltools/QuickXML.h>

#include <cstdio>

#include "platform/fs.h"

using pelsdll::PelConvert;

namespace {

// The result holders are rebuilt from UTF-8 document text on every get; the
// narrow forms go through UTF-16 to the code page.
const wchar_t* fromUtf8(std::wstring& wide, const char* utf8) {
  wide.clear();
  if (utf8 != nullptr) PelConvert::UTF8_to_UTF16(std::string(utf8), wide);
  return wide.c_str();
}

const char* toCodePage(const std::wstring& wide, std::string& narrow) {
  PelConvert::UTF16_to_CP(wide.c_str(), narrow);
  return narrow.c_str();
}

std::string toUtf8(const wchar_t* wide) {
  std::string utf8;
  PelConvert::UTF16_to_UTF8(std::wstring(wide), utf8);
  return utf8;
}

}  // namespace

QuickXML::QuickXML() = default;

QuickXML::QuickXML(const QuickXML& other) : wide_(pelsdll::FileName(other.wide_).WString()) {}

QuickXML& QuickXML::operator=(const QuickXML& other) = default;

QuickXML::~QuickXML() = default;

const wchar_t* QuickXML::getAttributW(TiXmlElement* e, const char* name) {
  return fromUtf8(wide_, e != nullptr && name != nullptr ? e->Attribute(name) : nullptr);
}

const char* QuickXML::getAttribut(TiXmlElement* e, const char* name) {
  getAttributW(e, name);
  return toCodePage(wide_, narrow_);
}

const wchar_t* QuickXML::getTextW(TiXmlElement* e) {
  return fromUtf8(wide_, e != nullptr ? e->GetText() : nullptr);
}

const char* QuickXML::getText(TiXmlElement* e) {
  getTextW(e);
  return toCodePage(wide_, narrow_);
}

const wchar_t* QuickXML::getValueW(TiXmlNode* n) {
  return fromUtf8(wide_, n != nullptr ? n->Value() : nullptr);
}

const char* QuickXML::getValue(TiXmlNode* n) {
  getValueW(n);
  return toCodePage(wide_, narrow_);
}

const wchar_t* QuickXML::getValueW(TiXmlElement* e) {
  return getValueW(static_cast<TiXmlNode*>(e));
}

const char* QuickXML::getValue(TiXmlElement* e) {
  return getValue(static_cast<TiXmlNode*>(e));
}

void QuickXML::setAttributeUTF8(TiXmlElement* e, const char* name, const char* value) {
  if (e == nullptr || name == nullptr || value == nullptr) return;
  e->SetAttribute(name, value);
}

void QuickXML::setAttributeUTF8(TiXmlElement* e, const char* name, const wchar_t* value) {
  if (e == nullptr || name == nullptr || value == nullptr) return;
  e->SetAttribute(name, toUtf8(value).c_str());
}

void QuickXML::setAttributeUTF8(TiXmlElement* e, const wchar_t* name, const char* value) {
  if (e == nullptr || name == nullptr || value == nullptr) return;
  e->SetAttribute(toUtf8(name).c_str(), value);
}

void QuickXML::setAttributeUTF8(TiXmlElement* e, const wchar_t* name, const wchar_t* value) {
  if (e == nullptr || name == nullptr || value == nullptr) return;
  e->SetAttribute(toUtf8(name).c_str(), toUtf8(value).c_str());
}

// The document holds UTF-8, so a UTF-8 text goes in unchanged. Converting it
// to the code page here would put non-UTF-8 bytes into the document (or "?" in
// an ASCII locale), and the text could not be read back.
TiXmlText* QuickXML::setXMLTextUTF8(const char* text) {
  return new TiXmlText(text != nullptr ? text : "");
}

TiXmlText* QuickXML::setXMLTextUTF8(const wchar_t* text) {
  return new TiXmlText(text != nullptr ? toUtf8(text).c_str() : "");
}

bool LoadFile(TiXmlDocument& doc, const wchar_t* path, TiXmlEncoding encoding) {
  std::string name;
  if (path != nullptr) PelConvert::UTF16_to_CP(path, name);
  doc.SetValue(name);
  std::FILE* file =
      path != nullptr ? peltools::platform::openFile(std::wstring(path), "rb") : nullptr;
  if (file == nullptr) {
    doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  const bool loaded = doc.LoadFile(file, encoding);
  std::fclose(file);
  return loaded;
}

bool SaveFile(const TiXmlDocument& doc, const wchar_t* path) {
  if (path == nullptr) return false;
  std::FILE* file = peltools::platform::openFile(std::wstring(path), "w");
  if (file == nullptr) return false;
  const bool written = doc.SaveFile(file);
  // A full disk shows only when the buffered text is flushed at close.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}
