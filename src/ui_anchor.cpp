// Keeps the ui library non-empty while its folders fill up.
namespace orlumo { void uiLibraryAnchor() {} }
