#pragma once
// The exports of the credit client library ("CreditClient.dll" in the
// settings; libCreditClient.so here) and the layouts of the records it
// exchanges. The records are packed, little-endian byte layouts that the
// credit server defines; both sides read and write them field by field at the
// offsets below, never through a struct.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t (*CreditInitializeFn)(const char* address, int32_t port, int32_t connectTimeoutMs,
                                      int32_t packetTimeoutMs);
typedef uint8_t (*CreditPrepareSaleFn)(void);
typedef uint8_t (*CreditSaveSaleFn)(const uint8_t* record, int32_t length);
// The request (CREDIT_CUSTOMER_REQUEST_SIZE bytes) goes in the buffer; the
// reply (CREDIT_CUSTOMER_REPLY_SIZE bytes) overwrites it, so the buffer must
// hold the reply.
typedef uint8_t (*CreditGetInfoClientFn)(uint8_t* buffer, int32_t* length);
typedef uint8_t (*CreditGetInfoBonusClientFn)(uint8_t* buffer, int32_t* length);
typedef uint8_t (*CreditGetInfoCodeFn)(void);
typedef uint8_t (*CreditGiftCardCmdFn)(int32_t command, uint8_t* record, int32_t length);
typedef uint8_t (*CreditTestConnectionFn)(void);

#ifdef __cplusplus
}

namespace creditrecord {

// Customer request and reply.
constexpr int kRequestSize = 117;
constexpr int kReplySize = 871;
namespace request {
constexpr int kId = 0, kCard = 4, kCardWidth = 40, kTime = 44, kCode = 52, kCodeWidth = 25, kCardPart = 77,
              kCardPartWidth = 40;
}
namespace reply {
constexpr int kCardNumber = 0, kCardKey = 4, kCardKeyWidth = 40, kClientId = 44, kPolicy = 48, kName = 52,
              kNameWidth = 40, kRegCode = 92, kRegCodeWidth = 40, kAddress = 132, kAddressWidth = 80, kText = 212,
              kTextWidth = 250, kDiscount = 462, kCreditRest = 470, kCardPays = 478, kFlags = 482,
              kSubclientId = 483, kSubclientCode = 487, kSubclientCodeWidth = 25, kPinDigest = 512,
              kPinDigestWidth = 40, kMonthLimit = 552, kDayLimit = 560, kCheckLimit = 568, kNote = 576,
              kNoteWidth = 250, kPayMask = 826, kMonthTurnover = 830, kDayTurnover = 838, kClientCode = 846,
              kClientCodeWidth = 25;
}

// Gift-card command record.
constexpr int kGiftCardSize = 63;
namespace giftcard {
constexpr int kId = 0, kNumber = 4, kNumberWidth = 40, kAmount = 44, kActive = 52, kSold = 53, kValidity = 54,
              kDate = 55;
constexpr int32_t kRead = 98, kSell = 99, kPay = 100;
}

// Bonus query: the code in, the balance at offset 1 out.
constexpr int kBonusSize = 40;

// Sale upload: a head, one item block per goods line, the receipt sum, one
// pay block per payment.
constexpr int kSaleHeadSize = 133;
constexpr int kSaleItemSize = 160;
namespace salehead {
constexpr int kGuid = 0, kSubclient = 32, kSystem = 36, kCheck = 40, kSman = 44, kCard = 48, kCustomer = 92,
              kPolicy = 96, kTime = 108, kZet = 116, kTime2 = 121, kItemCount = 129;
}
namespace saleitem {
constexpr int kGuid = 0, kDepartment = 32, kCode = 36, kCodeWidth = 64, kPriceRule = 100, kTaxId = 104,
              kPriceSrc = 108, kQuantity = 116, kDiscountKind = 124, kDiscountValue = 128, kDiscSumm = 136,
              kPrice = 144, kSumm = 152;
}

}  // namespace creditrecord
#endif
