/*
 * Shows a question with four answers and returns the chosen one as the result of exec(). It
 * replaces nothing itself; the caller sets the text with PrepareShow, runs the dialog and acts on
 * the code. Compare the result with TResult values: Cancel is 2, not 0, and Yes is 6, not
 * QDialog::Accepted.
 */
#include "tools/dlgConfirmReplace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Confirm replace");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    imgQuestion = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    imgQuestion->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
    imgQuestion->setAlignment(Qt::AlignTop);
    lblConfirmation = new QLabel(this);
    lblConfirmation->setWordWrap(true);
    lblConfirmation->setMinimumWidth(300);
    top->addWidget(imgQuestion);
    top->addWidget(lblConfirmation, 1);
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout;
    btnReplace = new QPushButton("&Yes", this);
    btnSkip = new QPushButton("&No", this);
    btnCancel = new QPushButton("Cancel", this);
    btnReplaceAll = new QPushButton("Yes to &all", this);
    // Enter answers Yes unless another button has the focus.
    btnReplace->setDefault(true);
    buttons->addStretch(1);
    for (QPushButton* b : {btnReplace, btnSkip, btnCancel, btnReplaceAll})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    // Ties the window to its size hint, so it grows with a longer, wrapped message and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnReplace, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(mrNo); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(btnReplaceAll, &QPushButton::clicked, this, [this] { done(mrYesToAll); });
}

QString TConfirmReplaceDialog::MessageFor(const QString& replaceText)
{
    return QString("Replace this occurence of \"%1\"?").arg(replaceText);
}

// Call this before showing the dialog, as the constructor leaves the label empty.
void TConfirmReplaceDialog::PrepareShow(const QString& replaceText) { lblConfirmation->setText(MessageFor(replaceText)); }
