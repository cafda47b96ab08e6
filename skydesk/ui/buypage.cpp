// The buy page: recharge offers, plans, coupons, orders and their payment, the records.

#include "skydesk/ui/mainwnd.h"

void CMainWnd::OnBuyTabNotify(dui::TNotifyUI&, const std::wstring&, const std::wstring&, bool&) {}

void CMainWnd::BuildChargeRows() {}

void CMainWnd::BuildMemberRows() {}

void CMainWnd::BuildCouponRows() {}

void CMainWnd::BuildRecordRows() {}

void CMainWnd::BuildRenewRows(int) {}

void CMainWnd::OnOrderResult(dui::WPARAM, const wchar_t*) {}
