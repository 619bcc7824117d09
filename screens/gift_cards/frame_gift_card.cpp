/*
 * Lays out four read-only values of a gift card in a grid of two rows; the labels are public
 * members, so the owner writes the texts into them directly.
 */
#include "screens/gift_cards/frame_gift_card.h"

#include <QGridLayout>
#include <QLabel>

TFrameGiftCard::TFrameGiftCard(QWidget* owner) : QWidget(owner) {
    auto value = [this] {
        auto* l = new QLabel(this);
        l->setStyleSheet("color: lime; background: black;");
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    EditCardNum = value();
    EditCardIDs = value();
    EditCardRest = value();
    EditPaySumm = value();
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Kartes Nr.", this), 0, 0);
    layout->addWidget(EditCardNum, 0, 1);
    layout->addWidget(new QLabel("Kartes ID.", this), 1, 0);
    layout->addWidget(EditCardIDs, 1, 1);
    layout->addWidget(new QLabel("Atlikums, Ls", this), 0, 2);
    layout->addWidget(EditCardRest, 0, 3);
    layout->addWidget(new QLabel("Summa, Ls", this), 1, 2);
    layout->addWidget(EditPaySumm, 1, 3);
}

void TFrameGiftCard::SetShown(bool shown) {
    // The parent is what gets hidden, together with anything else it holds; the frame acts on
    // itself only when it has no parent.
    QWidget* holder = parentWidget() ? parentWidget() : this;
    holder->setVisible(shown);
}
