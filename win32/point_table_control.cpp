/*
 * Implements the point table control. The constructor creates the window, a hidden subclassed EDIT
 * and a tooltip. On WM_PAINT, Paint draws the model's rows into a memory bitmap, and mouse input
 * reaches OnMouseDown in design pixels. The model drives the editor through ShowEditor, HideEditor
 * and EditorText. EditProcedure sends the editor's messages to EditMessage, which filters typed
 * and pasted characters and reports a focus move through OnEditExit. Hiding and LosingFocus keep
 * HideEditor and the editor's WM_KILLFOCUS from reacting to each other.
 */
#include "win32/point_table_control.h"

#include "win32/colours.h"
#include "win32/wide_text.h"
#include "win32/window_sink_win32.h"

namespace qvcal::win32 {

namespace {

constexpr UINT_PTR kEditSubclassId = 1;

// A GDI rectangle (outline in the pen, inside in the brush) covering R's left and top edges
// and leaving out its right and bottom edges, as the cells are specified.
void DrawCell(HDC Dc, const RECT& R) {
  Rectangle(Dc, R.left, R.top, R.right, R.bottom);
}

void WriteAt(HDC Dc, int X, int Y, const std::wstring& Text) {
  TextOutW(Dc, X, Y, Text.c_str(), static_cast<int>(Text.size()));
}

bool IsEditingCommand(WPARAM Char) {
  // Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+Z: commands of the edit control, not characters of the text.
  return Char == 0x01 || Char == 0x03 || Char == 0x18 || Char == 0x1A;
}

}  // namespace

// EditBrush is created once here and returned for every WM_CTLCOLOREDIT of the editor, so it lives
// as long as the control.
TPointTableControl::TPointTableControl(HWND Parent, int Id, TDpiScale DpiScale,
                                       TUiFonts& SharedFonts)
    : Scale(DpiScale), Fonts(SharedFonts), EditBrush(CreateSolidBrush(Colour(clMoneyGreen))) {
  RegisterClassOnce(kClassName, 0, nullptr);
  const RECT r = Scale(TPointTableModel::kBounds);
  CreateBound(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, r.left, r.top,
              r.right - r.left, r.bottom - r.top, Parent,
              reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)));
  // Without WS_VISIBLE the editor stays hidden until ShowEditor; this size is only the first one,
  // since PlaceEditor resizes it to EditBox.
  Edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0, 0,
                         Scale(TPointTableModel::kEditWidth),
                         Scale(TPointTableModel::kEditCreatedHeight), Handle(), nullptr,
                         GetModuleHandleW(nullptr), nullptr);
  SendMessageW(Edit, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(11)), FALSE);
  SendMessageW(Edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(Scale(1), Scale(1)));
  // The this pointer travels as the subclass data, and EditProcedure turns it back into the
  // control for every editor message; kEditSubclassId must match in both removals.
  SetWindowSubclass(Edit, &TPointTableControl::EditProcedure, kEditSubclassId,
                    reinterpret_cast<DWORD_PTR>(this));
  CreateToolTip();
}

TPointTableControl::~TPointTableControl() {
  // If the editor is already destroyed, EditProcedure removed the subclass on WM_NCDESTROY and
  // cleared Edit, so there is nothing left to remove.
  if (Edit && IsWindow(Edit)) {
    RemoveWindowSubclass(Edit, &TPointTableControl::EditProcedure, kEditSubclassId);
  }
}

void TPointTableControl::CreateToolTip() {
  Tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr, nullptr, nullptr);
  if (!Tip) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_SUBCLASS lets the tooltip watch this control's mouse messages itself. LPSTR_TEXTCALLBACKW
  // makes it ask for its text through TTN_GETDISPINFOW each time, and HandleMessage answers with
  // TipText.
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = Handle();
  // The single tool is this window with uId 1, and PlaceToolTip must name the same pair to update
  // its rectangle.
  tool.uId = 1;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  GetClientRect(Handle(), &tool.rect);
  SendMessageW(Tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TPointTableControl::PlaceToolTip() {
  if (!Tip) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = Handle();
  tool.uId = 1;
  GetClientRect(Handle(), &tool.rect);
  SendMessageW(Tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TPointTableControl::Rescale(TDpiScale NewScale) {
  Scale = NewScale;
  // The control moves first; then the editor gets its font and margins at the new scale,
  // PlaceEditor converts the stored design box again, and the tooltip takes the new client
  // rectangle.
  const RECT r = Scale(TPointTableModel::kBounds);
  SetWindowPos(Handle(), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(Edit, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(11)), FALSE);
  SendMessageW(Edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(Scale(1), Scale(1)));
  PlaceEditor();
  PlaceToolTip();
  RepaintTable(false);
}

void TPointTableControl::RepaintTable(bool Now) {
  if (!Handle()) return;
  // FALSE skips erasing, because WM_PAINT covers the whole client area; with Now, UpdateWindow
  // paints at once instead of waiting for the message loop.
  InvalidateRect(Handle(), nullptr, FALSE);
  if (Now) UpdateWindow(Handle());
}

void TPointTableControl::PlaceEditor() {
  const RECT r = Scale(EditBox);
  // HWND_TOP keeps the editor above the painted cells. EditBox is in design pixels, so each scale
  // gives its own device rectangle.
  SetWindowPos(Edit, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
}

void TPointTableControl::ShowEditor(const TRect& Box, const std::string& Text) {
  // Kept in design pixels so that Rescale can place an open editor again.
  EditBox = Box;
  PlaceEditor();
  SetWindowTextW(Edit, Widen(Text).c_str());
  ShowWindow(Edit, SW_SHOW);
  SetFocus(Edit);
  SendMessageW(Edit, EM_SETSEL, 0, -1);
}

void TPointTableControl::HideEditor() {
  if (!IsWindowVisible(Edit)) return;
  // While Hiding is set, the WM_KILLFOCUS caused by SetFocus below does not call OnEditExit, even
  // though the focus moves to this control inside the top-level window.
  Hiding = true;
  // Take the focus first, so that hiding does not leave the keyboard on a hidden editor; not
  // while the focus is already on its way elsewhere.
  if (!LosingFocus && GetFocus() == Edit) SetFocus(Handle());
  ShowWindow(Edit, SW_HIDE);
  Hiding = false;
}

std::string TPointTableControl::EditorText() const {
  return WindowText(Edit);
}

void TPointTableControl::ShowErrorBox(const std::string& Text) {
  ShowErrorBoxOwnedBy(GetAncestor(Handle(), GA_ROOT), Text);
}

void TPointTableControl::Paint(HDC Dc, int Width, int Height) {
  // The control's face and its frame.
  {
    // Fills the whole client area with the face colour inside a 1-pixel shadow frame, even without
    // a model; this block's pen and brush objects end before the rows are drawn.
    TBrush face(CreateSolidBrush(Colour(clBtnFace)));
    TPen frame(CreatePen(PS_SOLID, 1, Colour(clBtnShadow)));
    TSelect pen(Dc, frame.Get());
    TSelect brush(Dc, face.Get());
    Rectangle(Dc, 0, 0, Width, Height);
  }
  if (!ModelPtr) return;
  TPen gray(CreatePen(PS_SOLID, Scale(1), Colour(clGray)));
  TBrush window(CreateSolidBrush(Colour(clWindow)));
  TBrush face(CreateSolidBrush(Colour(clBtnFace)));
  TBrush black(CreateSolidBrush(Colour(clBlack)));
  const HFONT small = Fonts.Get(TUiFonts::PointsToPixels(7));
  const HFONT normal = Fonts.Get(TUiFonts::PointsToPixels(8));
  TSelect pen(Dc, gray.Get());
  // With OPAQUE each text's background is filled with the background colour, so that colour is set
  // to the row's colour before writing.
  SetBkMode(Dc, OPAQUE);
  for (int i = 0; i < TPointTableModel::kRowCount; ++i) {
    const TPointTableModel::TPaintRow row = ModelPtr->PaintRow(i);
    const int y = TPointTableModel::RowTop(i);
    // A row in use is drawn on the window colour and any other row on the face colour; the cells
    // and the text background follow the same choice.
    const TRgb rowColour = row.InUse ? clWindow : clBtnFace;
    {
      TSelect brush(Dc, row.InUse ? window.Get() : face.Get());
      DrawCell(Dc, Scale(TPointTableModel::LoadCell(i)));
      DrawCell(Dc, Scale(TPointTableModel::CurrentCell(i)));
      DrawCell(Dc, Scale(TPointTableModel::BoxCell(i)));
    }
    SetBkColor(Dc, Colour(rowColour));
    {
      TSelect font(Dc, small);
      SetTextColor(Dc, Colour(clGray));
      // The positions are design pixels from the row's top, scaled at draw time.
      WriteAt(Dc, Scale(125), Scale(y + 7), L"(mA)");
      WriteAt(Dc, Scale(50), Scale(y + 7), L"(тс)");
    }
    {
      TSelect font(Dc, normal);
      SetTextColor(Dc, Colour(clBlack));
      WriteAt(Dc, Scale(15), Scale(y + 5), Widen(row.Load));
      WriteAt(Dc, Scale(95), Scale(y + 5), Widen(row.Current));
    }
    if (row.Checked) {
      TSelect brush(Dc, black.Get());
      DrawCell(Dc, Scale(TPointTableModel::CheckMark(i)));
    }
  }
}

LRESULT TPointTableControl::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_ERASEBKGND:
      return 1;  // everything is painted in WM_PAINT, through the memory bitmap
    case WM_PAINT: {
      TPaint paint(Handle());
      RECT client;
      GetClientRect(Handle(), &client);
      // The rows are drawn into a compatible bitmap of the client's size and copied to the screen
      // once. The copy happens inside the block, while the bitmap is still selected.
      TMemoryDc memory(CreateCompatibleDC(paint.Get()));
      TBitmap bitmap(CreateCompatibleBitmap(paint.Get(), client.right, client.bottom));
      {
        TSelect target(memory.Get(), bitmap.Get());
        Paint(memory.Get(), client.right, client.bottom);
        BitBlt(paint.Get(), 0, 0, client.right, client.bottom, memory.Get(), 0, 0, SRCCOPY);
      }
      return 0;
    }
    // The client coordinates are cast to short so that positions left of or above the control stay
    // negative, then converted to design pixels for the model.
    case WM_MOUSEMOVE: {
      // A tooltip shown for one box must not stay when the pointer reaches another cell.
      const std::wstring text =
          ModelPtr ? Widen(ModelPtr->ToolTipAt(Scale.ToDesign(static_cast<short>(LOWORD(LParam))),
                                               Scale.ToDesign(static_cast<short>(HIWORD(LParam)))))
                   : std::wstring();
      // When the text changes, TTM_POP hides any tip on show, and the next TTN_GETDISPINFOW reads
      // the new TipText; the message then goes on to default handling.
      if (Tip && text != TipText) SendMessageW(Tip, TTM_POP, 0, 0);
      TipText = text;
      break;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(LParam);
      if (Tip && header->hwndFrom == Tip && header->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(LParam);
        info->lpszText = const_cast<wchar_t*>(TipText.c_str());  // "" shows no tooltip
        return 0;
      }
      break;
    }
    // The message is consumed even when no handler is set.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Every button acts alike.
      if (OnMouseDown) {
        OnMouseDown(Scale.ToDesign(static_cast<short>(LOWORD(LParam))),
                    Scale.ToDesign(static_cast<short>(HIWORD(LParam))));
      }
      return 0;
    case WM_CTLCOLOREDIT:
      // Only the editor gets these colours: the text background matches the returned brush, which
      // paints the rest of the field.
      if (reinterpret_cast<HWND>(LParam) == Edit) {
        const HDC dc = reinterpret_cast<HDC>(WParam);
        SetBkColor(dc, Colour(clMoneyGreen));
        SetTextColor(dc, Colour(clBlack));
        return reinterpret_cast<LRESULT>(EditBrush.Get());
      }
      break;
    default:
      break;
  }
  return TWindowObject::HandleMessage(Msg, WParam, LParam);
}

void TPointTableControl::PasteFiltered() {
  // Nothing is pasted when the clipboard has no Unicode text or cannot be opened. The text is
  // copied while locked, and the clipboard is closed before filtering.
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(Edit)) return;
  std::wstring text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  const std::wstring filtered = Widen(TPointTableModel::FilterEditText(Narrow(text)));
  // TRUE lets the edit control undo the filtered replacement.
  SendMessageW(Edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(filtered.c_str()));
}

LRESULT TPointTableControl::EditMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_CHAR: {
      if (WParam == 0x16) {  // Ctrl+V
        PasteFiltered();
        return 0;
      }
      if (IsEditingCommand(WParam)) break;
      // Surrogate halves and every other character go through the filter one by one.
      char32_t key = static_cast<char32_t>(WParam);
      // Returning 0 drops a character the filter rejects; otherwise the edit control receives the
      // key as EditKeyPress leaves it.
      if (!TPointTableModel::EditKeyPress(key)) return 0;
      return DefSubclassProc(Edit, Msg, static_cast<WPARAM>(key), LParam);
    }
    // Shift+Insert arrives here and takes the same filtered path as Ctrl+V.
    case WM_PASTE:
      PasteFiltered();
      return 0;
    case WM_CONTEXTMENU:
      return 0;  // no menu: pasting goes through the filter only by Ctrl+V and Shift+Insert
    case WM_KILLFOCUS: {
      // The default handling runs first, so the editor has finished losing the focus before
      // OnEditExit reacts.
      const LRESULT result = DefSubclassProc(Edit, Msg, WParam, LParam);
      // Only a move to another control of this window counts as leaving the editor: a message
      // box or another program taking the focus does not.
      const HWND next = reinterpret_cast<HWND>(WParam);
      const HWND root = GetAncestor(Handle(), GA_ROOT);
      if (!Hiding && OnEditExit && next && (next == root || IsChild(root, next))) {
        // If OnEditExit calls HideEditor, LosingFocus keeps it from pulling the focus back from
        // the control that is receiving it.
        LosingFocus = true;
        OnEditExit();
        LosingFocus = false;
      }
      return result;
    }
    case WM_NCPAINT: {
      // A flat 1-pixel frame in the shadow colour instead of the black border.
      const HDC dc = GetWindowDC(Edit);
      RECT r;
      GetWindowRect(Edit, &r);
      OffsetRect(&r, -r.left, -r.top);
      TBrush frame(CreateSolidBrush(Colour(clBtnShadow)));
      FrameRect(dc, &r, frame.Get());
      ReleaseDC(Edit, dc);
      return 0;
    }
    default:
      break;
  }
  return DefSubclassProc(Edit, Msg, WParam, LParam);
}

LRESULT CALLBACK TPointTableControl::EditProcedure(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam,
                                                   UINT_PTR, DWORD_PTR Self) {
  auto* self = reinterpret_cast<TPointTableControl*>(Self);
  // Removing the subclass and clearing Edit here keeps the destructor from removing it again.
  if (Msg == WM_NCDESTROY) {
    RemoveWindowSubclass(Wnd, &TPointTableControl::EditProcedure, kEditSubclassId);
    self->Edit = nullptr;
    return DefSubclassProc(Wnd, Msg, WParam, LParam);
  }
  return self->EditMessage(Msg, WParam, LParam);
}

}  // namespace qvcal::win32
