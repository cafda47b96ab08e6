// The buy page: the goods (new devices, points, renewal of the checked devices), the total, the
// three ways to pay, the QR page of a scan payment and the points and payment records.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/dui/dialogbuilder.h"
#include "platform/dui/renderengine.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shellopen.h"
#include "skydesk/service/apimessages.h"
#include "skydesk/service/helpers.h"
#include "skydesk/ui/mainwnd.h"
#include "skydesk/ui/shopamounts.h"
#include "skydesk/ui/windowmessages.h"

namespace {

// The pages of TabOfRcord.
constexpr int kRecordsList = 0;
constexpr int kRecordsNone = 1;

// The custom amount's custom type and an offer's type, as the recharge order sends them.
constexpr const wchar_t* kChargeOffer = L"1";
constexpr const wchar_t* kChargeCustom = L"2";

const std::wstring& Empty() {
    static const std::wstring empty;
    return empty;
}

// A text from the service or the user, shown inside a row's markup as it stands.
std::wstring Markup(const std::wstring& text) {
    return dui::EscapeMarkup(text);
}

// The row's tag as an index into a list of `size` entries; nothing when it is out of range (a
// row left from a list that has been emptied or refilled since).
std::optional<size_t> TagIndex(const dui::CControlUI* row, size_t size) {
    if (row == nullptr) return std::nullopt;
    uintptr_t tag = row->GetTag();
    if (tag >= size) return std::nullopt;
    return static_cast<size_t>(tag);
}

}  // namespace

// --- Rows ---------------------------------------------------------------------------------------

dui::CControlUI* CMainWnd::AddBuyRow(dui::CContainerUI* tile, const wchar_t* skinFile) {
    if (tile == nullptr) return nullptr;
    dui::CDialogBuilder builder;
    dui::CControlUI* row = builder.Create(skinFile, nullptr, nullptr, &m_pm);
    if (row == nullptr) {
        DebugLogW(L"buy page: row %ls not built: %ls\n", skinFile, builder.GetLastErrorMessage().c_str());
        return nullptr;
    }
    if (!tile->Add(row)) {
        delete row;
        return nullptr;
    }
    return row;
}

void CMainWnd::FitTileHeight(dui::CTileLayoutUI* tile) {
    if (tile == nullptr) return;
    const int rows = tile->GetCount();
    const auto item = tile->GetItemSize();
    const int columns = item.cx > 0 ? tile->GetWidth() / item.cx : 0;
    if (rows == 0 || columns <= 0) return;
    const int lines = (rows + columns - 1) / columns;
    tile->SetFixedHeight((tile->GetChildPadding() + item.cy) * lines);
}

// The option of a row (the row itself, or the named option inside a row built as a container).
static dui::COptionUI* RowOption(dui::CPaintManagerUI& pm, dui::CControlUI* row, const wchar_t* name) {
    if (row == nullptr) return nullptr;
    if (auto* option = CMainWnd::ControlAs<dui::COptionUI>(row, L"Option")) return option;
    return CMainWnd::ControlAs<dui::COptionUI>(pm.FindSubControlByName(row, name), L"Option");
}

int CMainWnd::ChosenPlanRow() {
    for (int i = 0; i < m_pTileOfMembership->GetCount(); ++i) {
        dui::COptionUI* row = RowOption(m_pm, m_pTileOfMembership->GetItemAt(i), L"CBoxOfMembership");
        if (row != nullptr && row->IsSelected()) return static_cast<int>(row->GetTag());
    }
    return 0;
}

void CMainWnd::RequestBuyList() {
    StartJob(&CClientManager::GetBuyList, 0, JobList::Shop);
}

void CMainWnd::BuildChargeRows() {
    CClientManager& manager = *m_pClientManager;
    // Called while the job that read the offers waits for this result: the page takes its copy
    // now, since the next load empties the manager's list on its own thread.
    m_vecOffersShown = manager.m_vecRecharge;
    m_nRechargeMinShown = manager.m_nRechargeMin;
    m_pTileOfCharge->RemoveAll();
    m_pEditOfDefCharge = nullptr;
    for (size_t i = 0; i < m_vecOffersShown.size(); ++i) {
        const RechargeOption& offer = m_vecOffersShown[i];
        dui::CControlUI* row = AddBuyRow(m_pTileOfCharge, L"ChargeElement.xml");
        if (row == nullptr) continue;
        row->SetTag(i);
        row->SetText(L"<x 30><y 10><f 19>" + Markup(offer.m_aText[2]) + L"</f></y></x><x 5>积分<f 12>" +
                     L"</f></x><p 5><x 5>优惠价：<f 15>¥ " + Markup(offer.m_aText[3]) + L" </f>元</x></p>");
    }
    dui::CControlUI* custom = AddBuyRow(m_pTileOfCharge, L"ChargeElementDefine.xml");
    if (custom != nullptr) {
        dui::CControlUI* edit = m_pm.FindSubControlByName(custom, L"EditOfDefCharge");
        m_pEditOfDefCharge =
            edit != nullptr ? static_cast<dui::CEditUI*>(edit->GetInterface(L"Edit")) : nullptr;
        if (m_pEditOfDefCharge != nullptr) {
            m_pEditOfDefCharge->SetMaxChar(static_cast<int>(kMaxAmountDigits));
            m_pEditOfDefCharge->SetEventMask(dui::ENM_CHANGE);
            m_pEditOfDefCharge->SetText(IntToWString(m_nRechargeMinShown));
        }
    }
    FitTileHeight(m_pTileOfCharge);
    if (!m_vecOffersShown.empty()) {
        if (dui::COptionUI* first = RowOption(m_pm, m_pTileOfCharge->GetItemAt(0), L"CBoxOfCharge"))
            first->Selected(true);
    }
}

void CMainWnd::BuildMemberRows() {
    // As with the offers: the page's own copy, taken while the job waits.
    m_vecPlansShown = m_pClientManager->m_vecPlans;
    m_pTileOfMembership->RemoveAll();
    for (size_t i = 0; i < m_vecPlansShown.size(); ++i) {
        const RechargeOption& plan = m_vecPlansShown[i];
        dui::CControlUI* row = AddBuyRow(m_pTileOfMembership, L"MemberElement.xml");
        if (row == nullptr) continue;
        row->SetTag(i);
        row->SetText(L"<x 35><f 14>" + Markup(plan.m_aText[0]) + L"设备</f></x><p 5><x 5><f 2>  " +
                     Markup(plan.m_aText[6]) + L"</f></x></p>");
    }
    FitTileHeight(m_pTileOfMembership);
    if (m_pTileOfMembership->GetCount() > 0) {
        if (dui::COptionUI* first = RowOption(m_pm, m_pTileOfMembership->GetItemAt(0), L"CBoxOfMembership"))
            first->Selected(true);
    } else {
        // No plans: no prices either, and nothing left of the plan shown before.
        m_pTileOfPrice->RemoveAll();
    }
}

void CMainWnd::FillPriceRows(dui::CTileLayoutUI* tile, const wchar_t* skinFile, const wchar_t* optionName,
                             size_t plan) {
    tile->RemoveAll();
    const std::vector<RechargeOption>& plans = m_vecPlansShown;
    if (plan < plans.size()) {
        for (const auto& [days, points] : plans[plan].m_mapPrice) {
            dui::CControlUI* row = AddBuyRow(tile, skinFile);
            if (row == nullptr) continue;
            // Days are a tag (an unsigned word): a negative day from the service is not offered.
            if (days < 0) {
                tile->Remove(row);
                continue;
            }
            row->SetTag(static_cast<uintptr_t>(days));
            row->SetText(L"<x 35><f 15>" + IntToWString(days) +
                         L"天 / 台</f><f 12></f></x><p 5><x 30>所需积分<f 13> " + IntToWString(points) +
                         L"</f></x></p>");
        }
    }
    FitTileHeight(tile);
    if (tile->GetCount() > 0) {
        if (dui::COptionUI* first = RowOption(m_pm, tile->GetItemAt(0), optionName)) first->Selected(true);
    }
}

void CMainWnd::BuildPriceRows(int plan) {
    if (plan < 0) return;
    FillPriceRows(m_pTileOfPrice, L"PriceElement.xml", L"CBoxOfPrice", static_cast<size_t>(plan));
}

void CMainWnd::BuildRenewRows(int) {
    CClientManager& manager = *m_pClientManager;
    m_pTileOfDeviceCharge->RemoveAll();
    std::wstring planType;
    int32_t count = 0;
    // Building a row runs none of the window's handlers, so the list's lock is held across them.
    auto devicesLock = manager.LockDevices();
    for (size_t i = 0; i < manager.m_vecDevices.size(); ++i) {
        const DeviceInfo& device = manager.m_vecDevices[i];
        if (!device.m_bSelected) continue;
        dui::CControlUI* row = AddBuyRow(m_pTileOfDeviceCharge, L"ChargeDeviceElement.xml");
        if (row == nullptr) continue;
        row->SetTag(i);
        row->SetText(L"<x 35><f 15>" + Markup(device.m_sDeviceName) + L"</f></x><p 5><x 10><f 12>" +
                     Markup(device.m_sPlanType) + L" </f><f 14>" + Markup(device.m_sTimeLeftText) +
                     L"</f></x></p>");
        row->SetToolTip(device.m_sPlanType + L"_" + device.m_sDeviceId + L"_" + device.m_sIp + L"_" +
                        device.m_sPadCode);
        planType = device.m_sPlanType;
        ++count;
    }
    devicesLock.unlock();
    manager.m_order.m_nQuantity = count;
    FitTileHeight(m_pTileOfDeviceCharge);

    // The plan of the renewed devices: the last plan on sale of that type.
    for (size_t i = m_vecPlansShown.size(); i-- > 0;) {
        if (m_vecPlansShown[i].m_aText[0] == planType) {
            m_nChosenOffer = static_cast<int>(i);
            break;
        }
    }
    if (m_nChosenOffer >= 0 && static_cast<size_t>(m_nChosenOffer) < m_vecPlansShown.size()) {
        manager.m_order.m_sPlanType = m_vecPlansShown[m_nChosenOffer].m_aText[0];
        FillPriceRows(m_pTileOfDevicePrice, L"PriceOfDeviceElement.xml", L"CBoxOfDevicePrice",
                      static_cast<size_t>(m_nChosenOffer));
    } else {
        m_pTileOfDevicePrice->RemoveAll();
    }
    UpdateTotal();
}

void CMainWnd::BuildCouponRows() {
    CClientManager& manager = *m_pClientManager;
    m_pTileOfCoupon->RemoveAll();
    m_vecCouponBoxes.clear();
    for (const CouponInfo& coupon : manager.m_vecCoupons) {
        dui::CControlUI* row = AddBuyRow(m_pTileOfCoupon, L"CouponElement.xml");
        dui::COptionUI* box = RowOption(m_pm, row, L"CBoxOfCoupon");
        if (box == nullptr) continue;
        box->SetTag(static_cast<uintptr_t>(std::max(coupon.m_nValue, 0)));
        box->SetText(L"<x 30><f 15>积分：" + Markup(coupon.m_sCouponPoints) + L"</f></x><p 5><x 10>有效期：" +
                     TimeToDateW(coupon.m_llExpireMs / 1000) + L"</x></p>");
        m_vecCouponBoxes.push_back(box);
    }
    FitTileHeight(m_pTileOfCoupon);
    if (!m_vecCouponBoxes.empty()) m_vecCouponBoxes.front()->Selected(true);
}

void CMainWnd::BuildRecordRows() {
    const std::vector<OrderInfo>& records = m_pClientManager->m_vecOrders;
    m_pListOfOrder->RemoveAll();
    for (size_t i = 0; i < records.size(); ++i) {
        const OrderInfo& record = records[i];
        auto* row = new dui::CListTextElementUI;
        row->SetName(L"ListElementOfOrder");
        row->SetTag(i);
        if (!m_pListOfOrder->Add(row)) {
            delete row;
            continue;
        }
        row->SetText(0, record.m_sTime);
        row->SetText(1, record.m_sName);
        row->SetText(2, record.m_sAmount);
        row->SetText(3, record.m_sStatus);
        row->SetText(4, record.m_sType);
    }
    m_pTabOfRcord->SelectItem(records.empty() ? kRecordsNone : kRecordsList);
}

// --- The total --------------------------------------------------------------------------------------

void CMainWnd::UpdateTotal() {
    // Writing the quantity back into its entry raises "textchanged", which comes back here.
    if (m_bUpdatingTotal) return;
    m_bUpdatingTotal = true;
    OrderInfo& order = m_pClientManager->m_order;
    double total = order.m_nQuantity * order.m_dUnitPrice;
    for (dui::COptionUI* box : m_vecCouponBoxes) {
        if (box->IsSelected()) total -= static_cast<double>(box->GetTag());
    }
    order.m_dTotal = total;
    const std::wstring amount = DoubleToWString(total);
    std::wstring label;
    if (m_nGoodsPage == kGoodsRecharge) {
        label = amount + L" 元";
    } else {
        const std::wstring quantity = IntToWString(order.m_nQuantity);
        if (m_pEditOfBuyCount->GetText() != quantity) m_pEditOfBuyCount->SetText(quantity);
        label = amount + L" 元（或消耗" + amount + L"积分）";
    }
    m_pLabOfPayment->SetText(label);
    m_bUpdatingTotal = false;
}

double CMainWnd::CustomUnitPrice(int64_t amount) const {
    return static_cast<double>(amount) * AmountDiscount(m_vecOffersShown, amount);
}

// --- Typing ---------------------------------------------------------------------------------------------

void CMainWnd::OnCustomAmountChanged() {
    CClientManager& manager = *m_pClientManager;
    OrderInfo& order = manager.m_order;
    const std::wstring text = m_pEditOfDefCharge->GetText();
    if (text.empty()) {
        order.m_dUnitPrice = 0;
        UpdateTotal();
        return;
    }
    if (!IsValidAmountText(text, AmountRule::AmountOrZero, kMaxAmountDigits)) {
        // What was typed or pasted loses characters from its end until it is a number again; the
        // new text raises "textchanged" once more.
        m_pEditOfDefCharge->SetText(ValidAmountPrefix(text, AmountRule::AmountOrZero, kMaxAmountDigits));
        return;
    }
    const std::optional<int64_t> amount = ParseBoundedNumber(text, std::numeric_limits<int32_t>::max());
    if (!amount || *amount < m_nRechargeMinShown) return;
    order.m_sPrice = text;
    order.m_dUnitPrice = CustomUnitPrice(*amount);
    UpdateTotal();
}

void CMainWnd::OnQuantityChanged() {
    OrderInfo& order = m_pClientManager->m_order;
    const std::wstring text = m_pEditOfBuyCount->GetText();
    if (text.empty()) {
        order.m_nQuantity = 1;
        return;
    }
    if (!IsValidAmountText(text, AmountRule::Positive, kMaxQuantityDigits)) {
        m_pEditOfBuyCount->SetText(ValidAmountPrefix(text, AmountRule::Positive, kMaxQuantityDigits));
        return;
    }
    const std::optional<int64_t> quantity = ParseBoundedNumber(text, kMaxQuantity);
    if (!quantity) return;
    order.m_nQuantity = static_cast<int32_t>(*quantity);
    UpdateTotal();
}

void CMainWnd::OnCustomAmountLeft() {
    const int32_t minimum = m_nRechargeMinShown;
    const std::wstring text = m_pEditOfDefCharge->GetText();
    if (text.empty()) {
        m_pEditOfDefCharge->SetText(IntToWString(minimum));
        return;
    }
    const std::optional<int64_t> amount = ParseBoundedNumber(text, std::numeric_limits<int32_t>::max());
    if (amount && *amount < minimum) {
        win::MessageBox(m_hWnd, L"自定义积分最低为" + IntToWString(minimum), L"提示", win::MB_OK);
        m_pEditOfDefCharge->SetText(IntToWString(minimum));
    }
}

// --- Choosing goods --------------------------------------------------------------------------------

void CMainWnd::OnChargeOfferChosen(dui::CControlUI* row) {
    CClientManager& manager = *m_pClientManager;
    if (m_pEditOfDefCharge != nullptr) m_pEditOfDefCharge->SetEnabled(false);
    std::optional<size_t> index = TagIndex(row, m_vecOffersShown.size());
    if (!index) return;
    const RechargeOption& offer = m_vecOffersShown[*index];
    OrderInfo& order = manager.m_order;
    m_nChosenOffer = static_cast<int>(*index);
    order.m_sType = kChargeOffer;
    order.m_dUnitPrice = WholeAmount(offer.m_aText[3]);
    order.m_sPrice = offer.m_aText[2];
    UpdateTotal();
}

void CMainWnd::OnCustomChargeChosen() {
    OrderInfo& order = m_pClientManager->m_order;
    order.m_sType = kChargeCustom;
    const std::wstring text = m_pEditOfDefCharge != nullptr ? m_pEditOfDefCharge->GetText() : Empty();
    const std::optional<int64_t> amount = ParseBoundedNumber(text, std::numeric_limits<int32_t>::max());
    order.m_dUnitPrice = amount ? CustomUnitPrice(*amount) : 0;
    // The points asked for are the amount the entry shows and the total is worked from, not the
    // offer chosen before (whose points would be charged at the custom amount's total).
    if (amount) {
        order.m_sPrice = text;
    } else {
        order.m_sPrice.clear();
    }
    if (m_pEditOfDefCharge != nullptr) {
        m_pEditOfDefCharge->SetEnabled(true);
        m_pEditOfDefCharge->SetFocus();
    }
    UpdateTotal();
}

void CMainWnd::OnPlanChosen(dui::CControlUI* row) {
    CClientManager& manager = *m_pClientManager;
    std::optional<size_t> index = TagIndex(row, m_vecPlansShown.size());
    if (!index) return;
    m_nChosenOffer = static_cast<int>(*index);
    manager.m_order.m_sPlanType = m_vecPlansShown[*index].m_aText[0];
    BuildPriceRows(m_nChosenOffer);
}

void CMainWnd::OnPriceChosen(dui::CControlUI* row) {
    CClientManager& manager = *m_pClientManager;
    for (dui::COptionUI* box : m_vecCouponBoxes) box->Selected(false);
    OrderInfo& order = manager.m_order;
    order.m_nDays =
        static_cast<int32_t>(std::min<uintptr_t>(row->GetTag(), std::numeric_limits<int32_t>::max()));
    order.m_dUnitPrice = 0;
    if (m_nChosenOffer >= 0 && static_cast<size_t>(m_nChosenOffer) < m_vecPlansShown.size()) {
        // find: a day the plan does not sell costs nothing here and is not added to its prices.
        const auto& prices = m_vecPlansShown[m_nChosenOffer].m_mapPrice;
        auto price = prices.find(order.m_nDays);
        if (price != prices.end()) order.m_dUnitPrice = price->second;
    }
    UpdateTotal();
}

void CMainWnd::ChooseShownPlanAndPrice() {
    // Another goods page set the order's plan, days and unit price meanwhile (a renewal's price
    // rows are options of the same radio group as these, so choosing one also took the choice
    // off this page's price rows): the order goes back to the plan and price this page shows.
    const int plan = ChosenPlanRow();
    if (plan < 0 || static_cast<size_t>(plan) >= m_vecPlansShown.size()) return;
    m_nChosenOffer = plan;
    m_pClientManager->m_order.m_sPlanType = m_vecPlansShown[plan].m_aText[0];
    for (int i = 0; i < m_pTileOfPrice->GetCount(); ++i) {
        dui::COptionUI* price = RowOption(m_pm, m_pTileOfPrice->GetItemAt(i), L"CBoxOfPrice");
        if (price != nullptr && price->IsSelected()) {
            OnPriceChosen(price);
            return;
        }
    }
    // None is chosen any more: the first, as the rows show when they are built.
    if (m_pTileOfPrice->GetCount() > 0) {
        if (dui::COptionUI* first = RowOption(m_pm, m_pTileOfPrice->GetItemAt(0), L"CBoxOfPrice"))
            first->Selected(true);
    }
}

void CMainWnd::OnCouponChosen(dui::COptionUI* box) {
    if (box->IsSelected() && static_cast<double>(box->GetTag()) >= m_pClientManager->m_order.m_dTotal)
        box->Selected(false);
    UpdateTotal();
}

void CMainWnd::OnRenewDeviceChanged(dui::COptionUI* box) {
    const bool selected = box->IsSelected();
    if (!m_pClientManager->EditDevice(static_cast<intptr_t>(box->GetTag()),
                                      [&](DeviceInfo& device) { device.m_bSelected = selected; }))
        return;
    BuildRenewRows(-1);
}

// --- Paying ------------------------------------------------------------------------------------------------

void CMainWnd::SetPayButtonsEnabled(bool enabled) {
    for (const wchar_t* name : {L"BtnOfPay", L"BtnOfAliPay", L"BtnOfWeChatPay"}) {
        if (dui::CControlUI* button = m_pm.FindControl(name)) button->SetEnabled(enabled);
    }
}

void CMainWnd::StartPay(int32_t feeType) {
    // One order at a time: a second press while the first runs would spend the points twice.
    if (m_bOrderRunning) return;
    OrderInfo& order = m_pClientManager->m_order;
    order.m_nKind = m_pTabOfGoods->GetCurSel();
    order.m_nFeeType = feeType;
    // A new order: the one before is no longer asked about.
    StopOrderQueries();
    BeginWait();
    if (!StartJob(&CClientManager::CreateOrder, 0, JobList::Orders)) {
        EndWait();
        return;
    }
    m_bOrderRunning = true;
    SetPayButtonsEnabled(false);
}

void CMainWnd::StartOrderQuery() {
    if (m_bOrderQueryRunning) return;
    m_bOrderQueryRunning = StartJob(&CClientManager::QueryOrder, 0, JobList::Orders);
}

void CMainWnd::WatchOrder(OrderWatch watch) {
    m_orderWatch = watch;
    StartOrderQuery();
    m_pm.SetTimer(m_pTabOfBuy, kTimerOrderQuery, kOrderQueryMs);
}

void CMainWnd::StopOrderQueries() {
    if (m_orderWatch == OrderWatch::None) return;
    m_orderWatch = OrderWatch::None;
    m_pm.KillTimer(m_pTabOfBuy, kTimerOrderQuery);
}

bool CMainWnd::OrderPageOpen() const {
    if (!m_bLogin || m_pTabOfMainWnd->GetCurSel() != kPageMain || m_pTabOfMain->GetCurSel() != kMainPageBuy)
        return false;
    return m_orderWatch != OrderWatch::QrCode || m_pTabOfBuy->GetCurSel() == kBuyQrCode;
}

void CMainWnd::OnOrderQueryTimer() {
    if (!OrderPageOpen()) {
        StopOrderQueries();
        return;
    }
    StartOrderQuery();
}

void CMainWnd::OnOrderResult(dui::WPARAM code, const wchar_t* text) {
    const std::wstring message = text != nullptr ? text : L"";
    switch (code) {
        case kOrderPaidByPoints:
        case kOrderQrCode:
        case kOrderWebPage:
        case kOrderFailed:
            // The end of the order the pay buttons started.
            if (m_bOrderRunning) {
                m_bOrderRunning = false;
                EndWait();
                SetPayButtonsEnabled(true);
            }
            break;
        default:
            m_bOrderQueryRunning = false;
            break;
    }
    OrderInfo& order = m_pClientManager->m_order;
    switch (code) {
        case kOrderPaidByPoints:
            // The user record was read again by the job; the devices bought or renewed are listed
            // by the device page's own read, now or once the viewers and device jobs have ended.
            RefreshDeviceListWhenFree();
            break;
        case kOrderQrCode: {
            m_pTabOfBuy->SelectItem(kBuyQrCode);
            const std::wstring& path = order.m_sQrPath;
            m_pCtrlOfQRCode->SetBkImage(path.find(L'=') == std::wstring::npos ? path
                                                                              : L"file='" + path + L"'");
            WatchOrder(OrderWatch::QrCode);
            break;
        }
        case kOrderWebPage:
            win::ShellExecute(m_hWnd, L"open", order.m_sPayUrl);
            WatchOrder(OrderWatch::WebPage);
            break;
        case kOrderFailed:
            SessionRule(message.c_str());
            break;
        case kOrderQueryFailed:
            // The answer to a question this page asked: the questions end with it.
            StopOrderQueries();
            SessionRule(message.c_str());
            break;
        case kOrderCompleted:
            StopOrderQueries();
            win::MessageBox(m_hWnd, message, L"提示", win::MB_OK);
            RequestUserInfo();
            break;
        default:
            // Still waiting for the payment: the next tick asks again.
            break;
    }
}

// --- Records ---------------------------------------------------------------------------------------

void CMainWnd::RequestPointRecords() {
    BeginWait();
    if (!StartJob(&CClientManager::GetMoneyChangeList, 0, JobList::Orders)) EndWait();
}

void CMainWnd::RequestOrderRecords() {
    BeginWait();
    if (!StartJob(&CClientManager::GetOrderList, 0, JobList::Orders)) EndWait();
}

void CMainWnd::ResetBuyPage() {
    m_pListOfOrder->RemoveAll();
    m_pTileOfDeviceCharge->RemoveAll();
    m_pTileOfDevicePrice->RemoveAll();
    m_pLabOfBalanceCharge->SetText(L"");
    m_pCtrlOfQRCode->SetBkImage(L"");
    m_pTabOfBuy->SelectItem(kBuyGoods);
    m_pTabOfGoods->SelectItem(kGoodsNewDevices);
}

// --- Results of the shop jobs ----------------------------------------------------------------------

void CMainWnd::OnBuyPageResults(unsigned uMsg, dui::WPARAM code, dui::LPARAM lParam) {
    const wchar_t* text = ResultText(lParam);
    // A list a shop job read: shown when it was read; its failure goes through the session rule.
    auto listResult = [&](dui::WPARAM read, dui::WPARAM failed, auto show) {
        if (code == read) {
            show();
        } else if (code == failed) {
            SessionRule(text);
        }
    };
    switch (uMsg) {
        case WM_API_RECHARGE_ARGS:
            EndWait();
            listResult(kRechargeArgsRead, kRechargeArgsFailed, [this] { BuildChargeRows(); });
            break;
        case WM_API_BUY_LIST:
            listResult(kBuyListRead, kBuyListFailed, [this] { BuildMemberRows(); });
            break;
        case WM_API_COUPONS:
            EndWait();
            listResult(kCouponsRead, kCouponsFailed, [this] { BuildCouponRows(); });
            break;
        case WM_API_RECORDS:
            EndWait();
            listResult(kRecordsRead, kRecordsFailed, [this] {
                if (!m_pOptOfCharge->IsSelected()) m_pOptOfCharge->Selected(true);
                m_pTabOfBuy->SelectItem(kBuyRecords);
                BuildRecordRows();
            });
            break;
        case WM_API_ORDER:
            OnOrderResult(code, text);
            break;
        default:
            break;
    }
}

// --- Notifications --------------------------------------------------------------------------------

void CMainWnd::OnBuyTabNotify(dui::TNotifyUI& msg, const std::wstring& type, const std::wstring& name,
                              bool& handled) {
    dui::CControlUI* sender = msg.pSender;
    auto* option =
        sender != nullptr ? static_cast<dui::COptionUI*>(sender->GetInterface(L"Option")) : nullptr;
    handled = true;
    if (type == dui::DUI_MSGTYPE_TEXTCHANGED) {
        if (name == L"EditOfDefCharge" && sender == m_pEditOfDefCharge) {
            OnCustomAmountChanged();
        } else if (name == L"EditOfBuyCount") {
            OnQuantityChanged();
        } else {
            handled = false;
        }
    } else if (type == dui::DUI_MSGTYPE_KILLFOCUS) {
        if (name == L"EditOfDefCharge" && sender == m_pEditOfDefCharge) {
            OnCustomAmountLeft();
        } else if (name == L"EditOfBuyCount") {
            if (m_pEditOfBuyCount->GetText().empty()) m_pEditOfBuyCount->SetText(L"1");
        } else {
            handled = false;
        }
    } else if (type == dui::DUI_MSGTYPE_SELECTCHANGED && option != nullptr) {
        if (name == L"CBoxOfCharge") {
            OnChargeOfferChosen(sender);
        } else if (name == L"CBoxOfDefCharge") {
            OnCustomChargeChosen();
        } else if (name == L"CBoxOfMembership") {
            OnPlanChosen(sender);
        } else if (name == L"CBoxOfPrice" || name == L"CBoxOfDevicePrice") {
            OnPriceChosen(sender);
        } else if (name == L"CBoxOfCoupon") {
            OnCouponChosen(option);
        } else if (name == L"CBoxOfDeviceCharge") {
            OnRenewDeviceChanged(option);
        } else if (name == L"OptOfPointRecord") {
            RequestPointRecords();
        } else if (name == L"OptOfChargeRecord") {
            RequestOrderRecords();
        } else {
            handled = false;
        }
    } else if (type == dui::DUI_MSGTYPE_CLICK) {
        OrderInfo& order = m_pClientManager->m_order;
        if (name == L"BtnOfDecreaseCount") {
            if (order.m_nQuantity > 1) {
                --order.m_nQuantity;
                UpdateTotal();
            }
        } else if (name == L"BtnOfIncreaseCount") {
            if (order.m_nQuantity < kMaxQuantity) {
                ++order.m_nQuantity;
                UpdateTotal();
            }
        } else if (name == L"BtnOfCopyInvitationCode") {
            m_pEditOfInvitationCode->SetSelAll();
            m_pEditOfInvitationCode->Copy();
        } else if (name == L"BtnOfBuyDeviceTab") {
            m_nGoodsPage = kGoodsNewDevices;
            m_pTabOfGoods->SelectItem(kGoodsNewDevices);
            m_pOptOfDevice->Selected(true);
        } else if (name == L"BtnOfPay") {
            StartPay(kFeeByPoints);
        } else if (name == L"BtnOfAliPay") {
            StartPay(kFeeByWebPage);
        } else if (name == L"BtnOfWeChatPay") {
            StartPay(kFeeByQrCode);
        } else if (name == L"BtnOfBuyTab") {
            m_pTabOfBuy->SelectItem(kBuyGoods);
        } else if (name == L"BtnOfOrderList") {
            RequestPointRecords();
        } else {
            handled = false;
        }
    } else if (type == dui::DUI_MSGTYPE_TIMER && sender == m_pTabOfBuy && msg.wParam == kTimerOrderQuery) {
        OnOrderQueryTimer();
    } else if (type == dui::DUI_MSGTYPE_TABSELECT && sender == m_pTabOfGoods) {
        // Whoever shows a goods page (the menu, the device page's renewal, the back button), the
        // total takes that page's form.
        m_nGoodsPage = m_pTabOfGoods->GetCurSel();
        if (m_nGoodsPage == kGoodsNewDevices) ChooseShownPlanAndPrice();
        UpdateTotal();
    } else if (type == dui::DUI_MSGTYPE_TABSELECT && sender == m_pTabOfBuy) {
        // Leaving the QR page ends the questions about its order.
        if (m_orderWatch == OrderWatch::QrCode && m_pTabOfBuy->GetCurSel() != kBuyQrCode) StopOrderQueries();
    } else {
        handled = false;
    }
}
