// A facility folder that is not in the order.
