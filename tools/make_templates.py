#!/usr/bin/env python3
"""Writes the document templates of wydruki/ (our JSON report format).

The templates are data files the user may edit; this script is where ours
are written down. Run it from the project root after changing a layout:
    python3 tools/make_templates.py
"""
import json
import os

GREY = "#d9d9d9"
# A VAT rate as a printout shows it: "23%", "zw.".
RATE = "%%"
D4, D2, D6, D7, D8, D15 = ("frxDBDataset4", "frxDBDataset2", "frxDBDataset6",
                           "frxDBDataset7", "frxDBDataset8", "frxDBDataset15")
# A correction's changed lines, each before, after and their difference.
D16 = "frxDBDataset16"


def f(ds, field):
    return f'[{ds}."{field}"]'


def text(left, top, width, height, content, **options):
    obj = {"rect": [left, top, width, height], "text": content}
    obj.update(options)
    return obj


def cell(left, top, width, height, content, align="center", frame=1.0, **options):
    return text(left, top, width, height, content, align=align, vcenter=True,
                frame={"sides": "ltrb", "width": frame}, **options)


def heading(left, top, width, content, height=5, align="center"):
    # Two-word headings ("Wartość brutto") wrap in their narrow cells: the
    # heading row grows with them rather than cutting them off.
    return cell(left, top, width, height, content, align=align, frame=1.5, fill=GREY,
                grow=True, fillBand=True)


def line(left, top, width):
    return {"type": "line", "rect": [left, top, width, 0], "width": 1}


def band(kind, height, objects, name=None, dataset=None, keep=False, skip_zero=None):
    b = {"kind": kind, "height": height}
    if name:
        b["name"] = name
    if dataset:
        b["dataset"] = dataset
    if keep:
        b["keepTogether"] = True
    if skip_zero:
        b["skipZero"] = skip_zero
    b["objects"] = objects
    return b


def party(ds, regon="Regon", account=True):
    """A seller's or buyer's block; the buyer's bank account is not the
    invoice's business (it is where the seller is paid that matters)."""
    # A line whose field is empty is left out with its caption.
    lines = [f(ds, "klient"), f(ds, "ulica"), f(ds, "kod") + "  " + f(ds, "miasto"),
             "NIP: " + f(ds, "Nip"), "Regon: " + f(ds, regon)]
    if account:
        lines += [f(ds, "Bank"), f(ds, "Nrrach")]
    return "\n".join(lines)


# Which copy a printout is: the program writes "ORYGINAŁ", "KOPIA" or
# "DUPLIKAT z dnia ..." into the object named Egzemplarz.
COPY_MARK = "ORYGINAŁ"


def report_title(buyer_label="Nabywca", copy_mark=COPY_MARK, copy_bold=True,
                 sale_caption="Data sprzedaży"):
    grey_top = {"sides": "t", "width": 1}
    # The seller is named once, in its box below; the logo heads the page.
    objects = [
        {"type": "picture", "name": "Picture1", "rect": [121, 6, 79, 27], "file": "logo.bmp",
         "center": True, "stretch": False},
    ]
    for left, caption in zip((10, 60, 110, 160), ("Data wystawienia", sale_caption,
                                                  "Miejsce wystawienia", "Forma płatności")):
        objects.append(text(left, 38, 40, 5, caption, align="center", fill=GREY, frame=grey_top))
    for left, field in zip((10, 60, 110, 160), ("dataw", "datas", "miejscew", "sposobzapl")):
        # A long place or form of payment takes more lines, never cut.
        objects.append(text(left, 46, 40, 5, f(D4, field), align="center", grow=True))
    objects.append(text(10, 54, 90, 5, "Sprzedawca", align="center", fill=GREY, frame=grey_top))
    objects.append(text(110, 54, 90, 5, buyer_label, align="center", fill=GREY, frame=grey_top))
    objects.append(text(10, 61, 90, 17, party(D8), grow=True))
    objects.append(text(110, 60, 90, 18, party(D15, "regon", account=False), grow=True))
    if copy_mark:
        mark = text(110, 83, 90, 7, copy_mark, align="center",
                    font={"family": "Arial", "size": 12, "bold": copy_bold})
        objects.append(mark)
    if copy_mark == COPY_MARK:
        mark["name"] = "Egzemplarz"
        # "mechanizm podzielonej płatności", when the program says the
        # invoice needs it.
        objects.append(text(10, 83, 95, 7, "", name="PodzielonaPlatnosc",
                            font={"family": "Arial", "size": 10, "bold": True}))
    return band("reportTitle", 95, objects, name="ReportTitle1")


def page_header(title):
    return band("pageHeader", 7, [
        text(10, 0.5, 190, 6, title + "   " + f(D4, "nr"), align="center",
             font={"family": "Arial", "size": 12, "bold": True})], name="PageHeader1")


def page_footer():
    return band("pageFooter", 14, [
        text(142, 2, 58, 5, "Strona  [Page#] z [TotalPages#]", align="right")],
        name="PageFooter1")


def lines_bands(columns, dataset=D2):
    """columns: (left, width, heading, expression, options) of the line rows
    of `dataset`."""
    head = [line(10, 3, 190)]
    rows = []
    for left, width, caption, expression, options in columns:
        head.append(heading(left, 7, width, caption,
                            align="left" if caption == "Kwota Vat" else "center"))
        rows.append(cell(left, 0, width, 5, expression, grow=True, fillBand=True, **options))
    return [band("header", 12, head, name="Header1"),
            band("masterData", 5, rows, name="MasterData1", dataset=dataset)]


# The columns of every table run edge to edge from 10 to 200 mm, as the
# blocks above them do: one rule between two cells, none beyond the margins.
INVOICE_LINES = [
    (10, 8, "Lp.", "[Line#]", {"align": "right", "wrap": False}),
    (18, 42, "Nazwa produktu", f(D2, "Nazwa"), {"align": "left"}),
    (60, 20, "PKWiU/SWW", f(D2, "PKWIU"), {"align": "right", "wrap": False}),
    (80, 14, "Ilość", f(D2, "Ilosc"), {"align": "right", "format": "%n", "hideZeros": True}),
    (94, 12, "j.m.", f(D2, "Jednostka"), {"align": "right"}),
    (106, 20, "Cena netto", f(D2, "cenan"), {"align": "right", "format": "%2.2n"}),
    (126, 20, "Wartość netto", f(D2, "wartn"), {"align": "right", "format": "%2.2n"}),
    (146, 10, "Vat", f(D2, "vat"), {"align": "right", "format": RATE}),
    (156, 20, "Kwota Vat", f(D2, "kwvat"), {"align": "right", "format": "%2.2n"}),
    (176, 24, "Wartość brutto", f(D2, "cenab"), {"align": "right", "format": "%2.2n"}),
]


# The VAT summary's columns (left, width): rate, net, tax, gross.
VAT_COLUMNS = [(90, 34), (124, 25), (149, 25), (174, 26)]


def vat_bands(dataset=D6, fields=("Vat", "wartn", "kwvat", "wartb"), skip_zero="wartb"):
    """The sums per rate of `dataset`, its fields the rate, net, tax and
    gross; a document's shows only the rates that occur on it."""
    rate, net, vat, gross = fields
    (rl, rw), (nl, nw), (vl, vw), (gl, gw) = VAT_COLUMNS
    head = [heading(rl, 6, rw, "według stawek Vat"), heading(nl, 6, nw, "wartość netto"),
            heading(vl, 6, vw, "kwota Vat"), heading(gl, 6, gw, "wartość brutto")]
    rows = [cell(rl, 0, rw, 5, f(dataset, rate), align="right", format=RATE),
            cell(nl, 0, nw, 5, f(dataset, net), align="right", format="%2.2n"),
            cell(vl, 0, vw, 5, f(dataset, vat), align="right", format="%2.2n"),
            cell(gl, 0, gw, 5, f(dataset, gross), align="right", format="%2.2n")]
    return [band("header", 11, head, name="Header2", keep=True),
            band("masterData", 5, rows, name="MasterData2", dataset=dataset,
                 skip_zero=skip_zero)]


def vat_sum(field):
    return f'[SUM(<{D6}."{field}">,MasterData2,2)]'


def vat_totals(caption):
    """The VAT summary's totals, each under its column."""
    (_, _), (nl, nw), (vl, vw), (gl, gw) = VAT_COLUMNS
    return [text(92, 1, nl - 92, 5, caption, align="right"),
            text(nl, 1, nw, 5, vat_sum("wartn"), align="right", format="%2.2n"),
            text(vl, 1, vw, 5, vat_sum("kwvat"), align="right", format="%2.2n"),
            text(gl, 1, gw, 5, vat_sum("wartb"), align="right", format="%2.2n")]


# The totals of a document, top to bottom; texts that grow (remarks, the
# amount in words) push down what follows them.
SUMMARY_RULE = 7          # the line under "Razem"
SUMMARY_REMARKS = 9       # "Uwagi"
SUMMARY_PAYMENT = 15      # "Do zapłaty" and what follows it
SUMMARY_SIGNATURES = 37   # the signature boxes
SUMMARY_HEIGHT = 60


def remarks(top=SUMMARY_REMARKS):
    return [line(10, top - 2, 190), text(10, top, 190, 5, "Uwagi: " + f(D4, "Uwagi"), grow=True)]


def signature_boxes(boxes, top=SUMMARY_SIGNATURES):
    dots = "." * 72
    objects = []
    for left, caption, note in boxes:
        objects.append(text(left, top, 90, 5, caption, align="center", fill=GREY,
                            font={"family": "Arial", "size": 10, "bold": True},
                            frame={"sides": "t", "width": 1}))
        objects.append(text(left, top, 90, 21, "\n\n" + dots + "\n\n" + note, align="center",
                            font={"family": "Arial", "size": 8},
                            frame={"sides": "ltrb", "width": 2}))
    return objects


def signatures(left_caption, right_caption, left_note, right_note):
    return signature_boxes(((10, left_caption, left_note), (110, right_caption, right_note)))


def payment_lines(total_expression, remaining_expression, top=SUMMARY_PAYMENT, goods=True):
    """`goods`: the document may go with goods handed over, whose receipt the
    buyer signs for; a pro-forma hands over nothing."""
    objects = [
        text(10, top, 192, 5, "Do zapłaty: " + f(D7, "Kwota") + " zł", format="%2.2n"),
        text(10, top + 4, 194, 5, "Słownie: " + f(D7, "Kwotasl"), grow=True),
        text(10, top + 10, 95, 5, "Pozostało do zapłaty: " + remaining_expression + " zł",
             format="%2.2n"),
        text(10, top + 15, 95, 5, "Termin zapłaty: " + f(D4, "termin")),
    ]
    if goods:
        objects.append(text(160, top + 15, 40, 5, "Towar otrzymałem", align="right"))
    return objects


# An invoice exported to KSeF ends with the verification code of its file,
# and under it the KSeF number (or "OFFLINE"); one handed over before KSeF
# numbered it also with the code of the firm's Offline certificate, and
# "CERTYFIKAT" under it. The program fills them in, and the band prints only
# then.
def verification_code():
    small = {"family": "Arial", "size": 7}
    objects = [{"type": "picture", "name": "KodKSeF", "rect": [160, 1, 30, 30], "center": True},
               text(140, 31, 70, 4, "", name="NumerKSeF", align="center", font=small),
               {"type": "picture", "name": "KodCertyfikatu", "rect": [103, 1, 30, 30],
                "center": True},
               text(95, 31, 45, 4, "", name="OpisCertyfikatu", align="center", font=small)]
    b = band("reportSummary", 36, objects, name="Weryfikacja")
    b["onlyWithPicture"] = True
    b["objects"] = b.pop("objects")  # keep "objects" last in the file
    return b


def vat_invoice(title, note=None, copy_mark=COPY_MARK, ksef=False, goods=True):
    remaining = f'[SUM(<{D6}."wartb">,MasterData2,2) - <{D4}."zapalaconogot">]'
    summary = [
        # What the law asks the invoice to say of its lines, filled in by the
        # program: the basis of exempt sales (art. 106e ust. 1 pkt 19),
        # "odwrotne obciążenie" (pkt 18).
        text(10, 1, 80, 5, "", name="Adnotacje", grow=True,
             font={"family": "Arial", "size": 8}),
    ] + vat_totals("Razem:") + remarks() + payment_lines(None, remaining, goods=goods) + \
        signatures(
        "Wystawił(a)", "Odebrał(a)", "Osoba upoważniona do wystawienia faktury",
        "Osoba upoważniona do odbioru faktury")
    head = report_title(copy_mark=copy_mark)
    if note:  # said at the head of the document, under the seller
        head["objects"].append(text(10, 29, 105, 8, note, grow=True,
                                    font={"family": "Arial", "size": 9, "bold": True}))
    code = [verification_code()] if ksef else []
    return [head, page_header(title)] + lines_bands(INVOICE_LINES) + vat_bands() + \
        [band("reportSummary", SUMMARY_HEIGHT, summary, name="ReportSummary1")] + code + \
        [page_footer()]


def gross_only(title, columns, note, issuer_note, receiver_note, ksef=False, value="cenab",
               note_name=None):
    """A document without VAT columns: the lines' `value`s are the amounts."""
    lines_sum = f'SUM(<{D2}."{value}">,MasterData1,2)'
    remaining = f'[{lines_sum} - <{D4}."zapalaconogot">]'
    note_text = text(10, 7, 190, 8, note, grow=True,
                     font={"family": "Arial", "size": 9, "bold": True})
    if note_name:
        note_text["name"] = note_name
    value_left, value_width = columns[-1][0], columns[-1][1]
    summary = [
        text(92, 1, value_left - 92, 5, "Razem:", align="right"),
        text(value_left, 1, value_width, 5, "[" + lines_sum + "]", align="right",
             format="%2.2n"),
        note_text,
    ] + remarks(SUMMARY_REMARKS + 8) + payment_lines(None, remaining, SUMMARY_PAYMENT + 8) + \
        signature_boxes(((10, "Wystawił(a)", issuer_note), (110, "Odebrał(a)", receiver_note)),
                        SUMMARY_SIGNATURES + 8)
    code = [verification_code()] if ksef else []
    return [report_title(), page_header(title)] + lines_bands(columns) + \
        [band("reportSummary", SUMMARY_HEIGHT + 8, summary, name="ReportSummary1")] + code + \
        [page_footer()]


# A bill shows what each unit costs as well; a seller outside VAT charges
# the net price, so the value is quantity times that price.
BILL_LINES = [
    (10, 8, "Lp.", "[Line#]", {"align": "right", "wrap": False}),
    (18, 58, "Nazwa produktu", f(D2, "Nazwa"), {"align": "left"}),
    (76, 22, "PKWiU/SWW", f(D2, "PKWIU"), {"align": "right", "wrap": False}),
    (98, 16, "Ilość", f(D2, "Ilosc"), {"align": "right", "format": "%n", "hideZeros": True}),
    (114, 12, "j.m.", f(D2, "Jednostka"), {"align": "right"}),
    (126, 30, "Cena", f(D2, "cenan"), {"align": "right", "format": "%2.2n"}),
    (156, 44, "Wartość", f(D2, "wartn"), {"align": "right", "format": "%2.2n"}),
]

GROSS_LINES = [
    (10, 8, "Lp.", "[Line#]", {"align": "right", "wrap": False}),
    (18, 68, "Nazwa produktu", f(D2, "Nazwa"), {"align": "left"}),
    (86, 25, "PKWiU/SWW", f(D2, "PKWIU"), {"align": "right", "wrap": False}),
    (111, 18, "Ilość", f(D2, "Ilosc"), {"align": "right", "format": "%n", "hideZeros": True}),
    (129, 15, "j.m.", f(D2, "Jednostka"), {"align": "right"}),
    (144, 56, "Wartość", f(D2, "cenab"), {"align": "right", "format": "%2.2n"}),
]


def summary_document():
    title = text(10, 2, 190, 8, "Zestawienie", align="center",
                 font={"family": "Arial", "size": 14, "bold": True})
    title["name"] = "Memo49"
    first = report_title(buyer_label="Zamawiający", copy_mark=None)
    first["objects"] = [o for o in first["objects"] if o.get("type") != "picture"]
    first["objects"][0]["rect"] = [11, 14, 90, 20]
    first["objects"].insert(0, title)
    first["objects"].append(text(10, 83, 190, 6, "Nr: " + f(D4, "nr"), align="center"))
    header = band("pageHeader", 7, [text(110, 0.5, 90, 6, "Nr: " + f(D4, "nr"), align="right",
                                         font={"family": "Arial", "size": 8})],
                  name="PageHeader1")
    summary = vat_totals("Razem:") + remarks() + [
        text(10, SUMMARY_PAYMENT, 192, 5, "Wartość brutto: " + f(D7, "Kwota") + " zł",
             format="%2.2n"),
        text(10, SUMMARY_PAYMENT + 4, 194, 5, "Słownie: " + f(D7, "Kwotasl"), grow=True),
    ] + signature_boxes(((110, "Sporządził(a)", "podpis"),))
    return [first, header] + lines_bands(INVOICE_LINES) + vat_bands() + \
        [band("reportSummary", SUMMARY_HEIGHT, summary, name="ReportSummary1"), page_footer()]


# The columns of a correction's lines: (left, width, heading, field, options);
# a field of None leaves the cell empty in that row.
CORRECTION_COLUMNS = [
    (10, 8, "Lp.", None, {"align": "right"}),
    (18, 40, "Nazwa produktu", "nazwa", {"align": "left"}),
    (58, 14, "Stan", None, {"align": "center"}),
    (72, 14, "Ilość", "ilosc", {"align": "right", "format": "%n"}),
    (86, 12, "j.m.", "jednostka", {"align": "right"}),
    (98, 20, "Cena netto", "cenan", {"align": "right", "format": "%2.2n"}),
    (118, 22, "Wartość netto", "wartn", {"align": "right", "format": "%2.2n"}),
    (140, 10, "Vat", "vat", {"align": "right", "format": RATE}),
    (150, 22, "Kwota Vat", "kwvat", {"align": "right", "format": "%2.2n"}),
    (172, 28, "Wartość brutto", "cenab", {"align": "right", "format": "%2.2n"}),
]
CORRECTION_DIFFERENCES = ("ilosc", "wartn", "kwvat", "cenab")


# A margin invoice shows no net price, rate or tax (art. 106e ust. 3): its
# correction neither.
MARGIN_CORRECTION_COLUMNS = [
    (10, 8, "Lp.", None, {"align": "right"}),
    (18, 78, "Nazwa produktu", "nazwa", {"align": "left"}),
    (96, 18, "Stan", None, {"align": "center"}),
    (114, 20, "Ilość", "ilosc", {"align": "right", "format": "%n"}),
    (134, 16, "j.m.", "jednostka", {"align": "right"}),
    (150, 50, "Wartość", "cenab", {"align": "right", "format": "%2.2n"}),
]


def correction_lines(columns=None):
    """What the correction corrects, then each changed line in three rows."""
    columns = columns or CORRECTION_COLUMNS
    head = [line(10, 1, 190)]
    rows = []
    for left, width, caption, field, options in columns:
        head.append(heading(left, 4, width, caption))
        for top, state in ((0, "przed"), (5, "po"), (10, "roznica")):
            if caption == "Lp.":
                content = "[Line#]" if state == "przed" else ""
            elif caption == "Stan":
                content = {"przed": "przed", "po": "po", "roznica": "różnica"}[state]
            elif state == "roznica":
                content = f(D16, field + "_roznica") if field in CORRECTION_DIFFERENCES else ""
            else:
                content = f(D16, field + "_" + state)
            cell_options = dict(options)
            if state == "roznica":
                cell_options["font"] = {"family": "Arial", "size": 8, "bold": True}
            rows.append(cell(left, top, width, 5, content, **cell_options))
    return [band("header", 10, head, name="Header1"),
            band("masterData", 15, rows, name="MasterData1", dataset=D16, keep=True)]


def correction_title():
    """The invoice's title, then what is corrected and why: printed even
    when no line changes (a correction of the buyer's data)."""
    title = report_title()
    title["height"] = 115
    title["objects"] += [
        # Filled in by the program: the corrected invoice and, when the
        # correction changes them, the buyer's data before it.
        text(10, 95, 190, 5, "", name="FakturaKorygowana", grow=True,
             font={"family": "Arial", "size": 10, "bold": True}),
        text(10, 101, 190, 5, "Przyczyna korekty: " + f(D4, "przyczyna"), grow=True),
        text(10, 107, 190, 5, "", name="NabywcaPrzed", grow=True),
    ]
    return title


def correction_vat_bands():
    bands = vat_bands()
    bands[0]["objects"][0] = heading(90, 6, 34, "różnica według stawek Vat")
    return bands


def margin_correction_invoice():
    lines_sum = f'SUM(<{D16}."cenab_roznica">,MasterData1,2)'
    summary = [
        text(92, 1, 58, 5, "Razem różnica:", align="right"),
        text(150, 1, 50, 5, "[" + lines_sum + "]", align="right", format="%2.2n"),
        text(10, 7, 190, 8, "procedura marży – towary używane", grow=True,
             font={"family": "Arial", "size": 9, "bold": True}),
    ] + remarks(SUMMARY_REMARKS + 8) + [
        text(10, SUMMARY_PAYMENT + 8, 192, 5, "", name="KwotaKorekty",
             font={"family": "Arial", "size": 10, "bold": True}),
        text(10, SUMMARY_PAYMENT + 13, 194, 5, "Słownie: " + f(D7, "Kwotasl"), grow=True),
    ] + signature_boxes(((10, "Wystawił(a)", "Osoba upoważniona do wystawienia faktury"),
                         (110, "Odebrał(a)", "Osoba upoważniona do odbioru faktury")),
                        SUMMARY_SIGNATURES + 8)
    return [correction_title(), page_header("FAKTURA KORYGUJĄCA")] + \
        correction_lines(MARGIN_CORRECTION_COLUMNS) + \
        [band("reportSummary", SUMMARY_HEIGHT + 8, summary, name="ReportSummary1"),
         verification_code(), page_footer()]


def correction_invoice():
    summary = [
        text(10, 1, 80, 5, "", name="Adnotacje", grow=True,
             font={"family": "Arial", "size": 8}),
    ] + vat_totals("Razem różnica:") + remarks() + [
        # "Do zapłaty: ..." or "Do zwrotu: ...", as the program computes it.
        text(10, SUMMARY_PAYMENT, 192, 5, "", name="KwotaKorekty",
             font={"family": "Arial", "size": 10, "bold": True}),
        text(10, SUMMARY_PAYMENT + 5, 194, 5, "Słownie: " + f(D7, "Kwotasl"), grow=True),
    ] + signatures("Wystawił(a)", "Odebrał(a)",
                   "Osoba upoważniona do wystawienia faktury",
                   "Osoba upoważniona do odbioru faktury")
    return [correction_title(), page_header("FAKTURA KORYGUJĄCA")] + correction_lines() + \
        correction_vat_bands() + \
        [band("reportSummary", SUMMARY_HEIGHT, summary, name="ReportSummary1"),
         verification_code(), page_footer()]


# An order, an advance invoice and the invoice settling the order: the
# program says what each is paid on or settles in the objects "Zamowienie"
# (under the heading) and "Zaliczki" (under the VAT summary).
ORDER_NOTE = 102


def order_title(sale_caption="Data sprzedaży"):
    title = report_title(sale_caption=sale_caption)
    title["height"] = ORDER_NOTE + 6
    title["objects"].append(text(10, 95, 190, 5, "", name="Zamowienie", grow=True,
                                 font={"family": "Arial", "size": 10, "bold": True}))
    return title


def vat_heading(caption):
    bands = vat_bands()
    bands[0]["objects"][0] = heading(90, 6, 34, caption)
    return bands


def invoice_on_order(title, vat_caption, totals_caption, amount_lines, sale_caption):
    """`amount_lines`: what the summary says of the amount, from its top."""
    shift = 8  # the advances settled come under the VAT summary
    summary = [
        text(10, 1, 80, 5, "", name="Adnotacje", grow=True,
             font={"family": "Arial", "size": 8}),
    ] + vat_totals(totals_caption) + [
        text(10, 7, 190, 5, "", name="Zaliczki", grow=True,
             font={"family": "Arial", "size": 9}),
    ] + remarks(SUMMARY_REMARKS + shift) + amount_lines(SUMMARY_PAYMENT + shift) + \
        signature_boxes(((10, "Wystawił(a)", "Osoba upoważniona do wystawienia faktury"),
                         (110, "Odebrał(a)", "Osoba upoważniona do odbioru faktury")),
                        SUMMARY_SIGNATURES + shift)
    return [order_title(sale_caption), page_header(title)] + lines_bands(INVOICE_LINES) + \
        vat_heading(vat_caption) + \
        [band("reportSummary", SUMMARY_HEIGHT + shift, summary, name="ReportSummary1"),
         verification_code(), page_footer()]


def advance_amount(top):
    return [
        text(10, top, 192, 5, "Otrzymana zaliczka: " + f(D7, "Kwota") + " zł", format="%2.2n",
             font={"family": "Arial", "size": 10, "bold": True}),
        text(10, top + 5, 194, 5, "Słownie: " + f(D7, "Kwotasl"), grow=True),
        text(10, top + 11, 95, 5, "Zapłacono dnia: " + f(D4, "datas")),
    ]


def final_amount(top):
    remaining = f'[SUM(<{D6}."wartb">,MasterData2,2) - <{D4}."zapalaconogot">]'
    return payment_lines(None, remaining, top)


def order_document():
    summary = vat_totals("Razem:") + remarks() + [
        text(10, SUMMARY_PAYMENT, 192, 5, "Wartość zlecenia brutto: " + f(D7, "Kwota") + " zł",
             format="%2.2n", font={"family": "Arial", "size": 10, "bold": True}),
        text(10, SUMMARY_PAYMENT + 5, 194, 5, "Słownie: " + f(D7, "Kwotasl"), grow=True),
    ] + signatures("Przyjmujący zlecenie", "Zlecający", "podpis", "podpis")
    return [report_title(buyer_label="Zamawiający", copy_mark=None), page_header("Zlecenie")] + \
        lines_bands(INVOICE_LINES) + vat_bands() + \
        [band("reportSummary", SUMMARY_HEIGHT, summary, name="ReportSummary1"), page_footer()]


# A purchase invoice as its file states it: the invoice, its lines, its sums
# per rate (the program reads them from the file KSeF gave).
DZ, DZP, DZS = "frxZakup", "frxZakupPozycje", "frxZakupStawki"


def purchase_title():
    grey_top = {"sides": "t", "width": 1}
    # The title heads the first page; later pages carry only their numbers.
    objects = [text(10, 2, 190, 6, f(DZ, "tytul") + "   " + f(DZ, "nr"), align="center",
                    font={"family": "Arial", "size": 12, "bold": True})]
    for left, caption, field in zip((10, 74, 138), ("Data wystawienia", "Data sprzedaży",
                                                    "Termin zapłaty"),
                                    ("dataw", "datas", "termin")):
        objects.append(text(left, 10, 62, 5, caption, align="center", fill=GREY, frame=grey_top))
        objects.append(text(left, 17, 62, 5, f(DZ, field), align="center"))
    objects.append(text(10, 24, 190, 5, "Numer KSeF: " + f(DZ, "nrksef"), align="center",
                        font={"family": "Arial", "size": 10, "bold": True}))
    objects.append(text(10, 32, 90, 5, "Sprzedawca", align="center", fill=GREY, frame=grey_top))
    objects.append(text(110, 32, 90, 5, "Nabywca", align="center", fill=GREY, frame=grey_top))
    for left, name, address, number in ((10, "sprzedawca", "spr_adres", "spr_nip"),
                                        (110, "nabywca", "nab_adres", "nab_nip")):
        objects.append(text(left, 39, 90, 15, "\n".join(
            [f(DZ, name), f(DZ, address), "NIP: " + f(DZ, number)]), grow=True))
    # A correction says what it corrects and why; other invoices leave
    # these lines out.
    objects.append(text(10, 56, 190, 5, f(DZ, "korygowana"), grow=True,
                        font={"family": "Arial", "size": 10, "bold": True}))
    objects.append(text(10, 61, 190, 5, "Przyczyna korekty: " + f(DZ, "przyczyna"), grow=True))
    objects.append(text(10, 66, 190, 5, "Wydruk faktury otrzymanej przez KSeF, według jej pliku",
                        align="right", font={"family": "Arial", "size": 8}))
    return band("reportTitle", 71, objects, name="ReportTitle1")


PURCHASE_LINES = [
    (10, 8, "Lp.", "[Line#]", {"align": "right", "wrap": False}),
    (18, 54, "Nazwa", f(DZP, "nazwa"), {"align": "left"}),
    (72, 12, "j.m.", f(DZP, "jm"), {"align": "right"}),
    (84, 16, "Ilość", f(DZP, "ilosc"), {"align": "right"}),
    (100, 22, "Cena jedn.", f(DZP, "cena"), {"align": "right"}),
    (122, 22, "Wartość netto", f(DZP, "netto"), {"align": "right", "format": "%2.2n"}),
    (144, 12, "Vat", f(DZP, "stawka"), {"align": "right", "format": RATE}),
    (156, 22, "Wartość brutto", f(DZP, "brutto"), {"align": "right", "format": "%2.2n"}),
    # A correction's line before or after it.
    (178, 22, "Stan", f(DZP, "stan"), {"align": "left"}),
]


def purchase_invoice():
    (_, _), (nl, nw), (vl, vw), (gl, gw) = VAT_COLUMNS
    bold = {"family": "Arial", "size": 10, "bold": True}
    summary = [
        text(92, 1, nl - 92, 5, "Razem:", align="right"),
        text(nl, 1, nw, 5, f(DZ, "netto"), align="right", format="%2.2n"),
        text(vl, 1, vw, 5, f(DZ, "vat"), align="right", format="%2.2n"),
        text(gl, 1, gw, 5, f(DZ, "razem"), align="right", format="%2.2n"),
        line(10, 8, 190),
        text(10, 10, 190, 5, "Do zapłaty: " + f(DZ, "brutto") + " " + f(DZ, "waluta"),
             format="%2.2n", font=bold),
        text(10, 15, 190, 5, "Słownie: " + f(DZ, "slownie"), grow=True),
        text(10, 20, 190, 5, "Rachunek sprzedawcy: " + f(DZ, "nrrach"), grow=True),
        text(10, 25, 190, 5, f(DZ, "mpp"), font=bold),
        # Left out, with its words, for a correction: it is paid through
        # the invoice it corrects.
        text(10, 30, 190, 5, "Zapłacono: " + f(DZ, "zaplacono") + "   Pozostało do zapłaty: " +
             f(DZ, "dozaplaty"), format="%2.2n"),
    ]
    # A file states only the rates it has, each even when it sums to zero.
    return [purchase_title()] + lines_bands(PURCHASE_LINES, DZP) + \
        vat_bands(DZS, ("stawka", "netto", "vat", "brutto"), skip_zero=None) + \
        [band("reportSummary", 36, summary, name="ReportSummary1"), verification_code(),
         page_footer()]


def write(name, bands):
    document = {"format": "vx-report", "version": 1,
                "page": {"width": 210, "height": 297, "margins": [0, 0, 0, 0], "topLine": True},
                "bands": bands}
    # One band field or band object a line: easy to read and to edit by hand.
    def one_line(value):
        return json.dumps(value, ensure_ascii=False)

    out_lines = ["{", '  "format": "vx-report",', '  "version": 1,',
                 '  "page": ' + one_line(document["page"]) + ",", '  "bands": [']
    for b_index, b in enumerate(bands):
        out_lines.append("    {")
        for key in [k for k in b if k != "objects"]:
            out_lines.append(f'      "{key}": {one_line(b[key])},')
        out_lines.append('      "objects": [')
        for o_index, o in enumerate(b["objects"]):
            comma = "," if o_index + 1 < len(b["objects"]) else ""
            out_lines.append("        " + one_line(o) + comma)
        out_lines.append("      ]")
        out_lines.append("    }" + ("," if b_index + 1 < len(bands) else ""))
    out_lines += ["  ]", "}"]
    with open(os.path.join("wydruki", name), "w", encoding="utf-8") as out:
        out.write("\n".join(out_lines) + "\n")


write("faktura.vx.fr3", vat_invoice("Faktura VAT", ksef=True))
write("proforma.fr3", vat_invoice(
    "Faktura VAT pro-forma",
    note="Faktura pro-forma nie jest fakturą VAT i nie stanowi podstawy do odliczenia podatku.",
    copy_mark="Dokument nie jest fakturą VAT", goods=False))
write("fakturamarza.fr3", gross_only(
    "Faktura VAT Marża", GROSS_LINES, "procedura marży – towary używane",
    "Osoba upoważniona do wystawienia faktury", "Osoba upoważniona do odbioru faktury",
    ksef=True))
write("rachunek.fr3", gross_only(
    "Rachunek", BILL_LINES,
    "Sprzedawca zwolniony z podatku VAT (art. 113 ust. 1 ustawy o podatku od towarów i usług).",
    "Osoba upoważniona do wystawienia rachunku", "Osoba upoważniona do odbioru rachunku",
    value="wartn", note_name="ZwolnienieVAT"))
write("zestaw.fr3", summary_document())
write("korekta.fr3", correction_invoice())
write("korektamarza.fr3", margin_correction_invoice())
write("zlecenie.fr3", order_document())
write("fakturazaliczkowa.fr3", invoice_on_order(
    "Faktura zaliczkowa", "zaliczka według stawek Vat", "Razem zaliczka:", advance_amount,
    "Data otrzymania zaliczki"))
write("fakturarozliczeniowa.fr3", invoice_on_order(
    "Faktura rozliczeniowa", "do zapłaty według stawek Vat", "Razem do zapłaty:", final_amount,
    "Data sprzedaży"))
write("zakup.fr3", purchase_invoice())
